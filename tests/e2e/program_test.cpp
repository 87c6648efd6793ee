// The whole program against the simulator executable, on a virtual display with a tray host, as a
// person would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/qstringprinter.h"
#include "fakes/waitfor.h"

namespace {

class ProgramTest : public DesktopTest {};

TEST_F(ProgramTest, ConnectsTheUserAndChatHubsAndEndsCleanlyOnSigterm) {
    ChildProcess program(QStringLiteral(ORV_PROGRAM), {}, environment_);
    const QString host = QStringLiteral("127.0.0.1:") + port_;
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("On Handshake websocket client ") + host +
                                   QStringLiteral("/userHub")))
        << program.Output().toStdString();
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("On Handshake websocket client ") + host +
                                   QStringLiteral("/chatHub")))
        << program.Output().toStdString();
    // The version is asked for at start and pushed back by the agent.
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Generic response. TypeCode: 1700")))
        << program.Output().toStdString();
    EXPECT_TRUE(simulator_->WaitOutput(QStringLiteral("/chatHub")));

    ::kill(static_cast<pid_t>(program.Process().processId()), SIGTERM);
    ASSERT_TRUE(program.Process().waitForFinished(10000));
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 143) << program.Output().toStdString();

    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Killing from external signal 15")))
        << lines.last().toStdString();
    EXPECT_FALSE(lines.filter(QStringLiteral("Handshake written websocket client success")).isEmpty());
}

// The one-time password the agent pushes (1200) is shown to the user but never written down: not
// in the log file and not on the console, even at debug level. The session ends cleanly (under
// AddressSanitizer a leak at exit would change the status).
TEST_F(ProgramTest, PushedOneTimePasswordReachesNoLogAndNoConsole) {
    const QString secret = QStringLiteral("Otp-7Kq2-e2e");
    environment_.insert(QStringLiteral("SPDLOG_LEVEL"), QStringLiteral("debug"));
    ChildProcess program(QStringLiteral(ORV_PROGRAM), {}, environment_);
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Generic response. TypeCode: 1700")))
        << program.Output().toStdString();
    ASSERT_TRUE(simulator_->WaitOutput(QStringLiteral("/chatHub")));

    EXPECT_TRUE(Simulator(QStringLiteral("push user 1200 %1").arg(secret)).startsWith(QStringLiteral("ok")));
    EXPECT_TRUE(
        Simulator(QStringLiteral("chat alima 1 \"Your code is ready\"")).startsWith(QStringLiteral("ok")));
    ASSERT_TRUE(program.WaitOutput(
        QStringLiteral("Generic response. TypeCode: 1200, Response: <%1 bytes hidden>").arg(secret.size())))
        << program.Output().toStdString();
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Your code is ready"))) << program.Output().toStdString();

    ::kill(static_cast<pid_t>(program.Process().processId()), SIGTERM);
    ASSERT_TRUE(program.Process().waitForFinished(10000));
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process().exitCode(), 143) << program.Output().toStdString();

    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.filter(QStringLiteral("TypeCode: 1200")).isEmpty());
    EXPECT_EQ(lines.filter(secret), QStringList());
    EXPECT_FALSE(program.Output().contains(secret)) << program.Output().toStdString();
}

// At login the agent often comes up after the program. The program no longer waits for it, shows
// no error box and does not end with status 1: the tray icon comes up at once with NO SERVICE,
// the hubs keep trying in the background, and the agent is greeted when it arrives.
TEST_F(ProgramTest, AgentAbsentAtStartIsWaitedForInTheTray) {
    simulator_.reset();  // nobody listens on the agent port now
    ChildProcess program(QStringLiteral(ORV_PROGRAM), {}, environment_);
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Tray icon shown"))) << program.Output().toStdString();
    EXPECT_FALSE(program.Output().contains(QStringLiteral("Fatal error starting agent communication")));
    EXPECT_EQ(program.Process().state(), QProcess::Running);

    simulator_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_AGENT_SIM),
                                                QStringList{QStringLiteral("--port"), port_}, environment_);
    ASSERT_TRUE(simulator_->WaitOutput(QStringLiteral("listening 127.0.0.1:")));
    // Its greeting reaches the program, and the version is asked for once the hub is up.
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Generic response. TypeCode: 1100")))
        << program.Output().toStdString();
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Generic response. TypeCode: 1700")))
        << program.Output().toStdString();
    EXPECT_TRUE(simulator_->WaitOutput(QStringLiteral("/chatHub")));

    ::kill(static_cast<pid_t>(program.Process().processId()), SIGTERM);
    ASSERT_TRUE(program.Process().waitForFinished(10000));
    EXPECT_EQ(program.Process().exitCode(), 143) << program.Output().toStdString();
}

// A second start by the same user hands "activate" to the running program, which shows its main
// window, and ends with status 0 without a window of its own.
TEST_F(ProgramTest, SecondStartHandsActivateToTheRunningProgramAndEndsWithZero) {
    ASSERT_TRUE(StartProgram()) << (program_ ? program_->Output().toStdString() : std::string());
    ChildProcess second(QStringLiteral(ORV_PROGRAM), {}, environment_);
    ASSERT_TRUE(second.Process().waitForFinished(30000));
    EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process().exitCode(), 0) << second.Output().toStdString();
    EXPECT_TRUE(second.Output().contains(QStringLiteral("Leaving the start to the running instance")))
        << second.Output().toStdString();
    EXPECT_TRUE(program_->WaitOutput(QStringLiteral("Main window shown on page: About"), kBoundMs))
        << program_->Output().toStdString();
}

// Another local user listens on the agent port while the agent is absent (as at login): the
// program sends it nothing, says so once, keeps trying, and greets the agent once it holds the
// port. Needs root to run the listener as "nobody".
TEST_F(ProgramTest, AnotherUsersListenerOnTheAgentPortHearsNothing) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "SKIPPED: needs root and setpriv to listen as another user";
    }
    simulator_.reset();
    // The bare listener, from a folder "nobody" may enter.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFileDevice::ExeOther);
    const QString listenerProgram = folder.filePath(QStringLiteral("peerlistener"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_PEER_LISTENER), listenerProgram));
    QFile::setPermissions(listenerProgram, QFile::permissions(listenerProgram) | QFileDevice::ExeOther);
    auto listener = std::make_unique<ChildProcess>(
        QStringLiteral("setpriv"),
        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), listenerProgram, port_},
        environment_);
    ASSERT_TRUE(listener->WaitOutput(QStringLiteral("port ") + port_)) << listener->Output().toStdString();

    ChildProcess program(QStringLiteral(ORV_PROGRAM), {}, environment_);
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Tray icon shown"))) << program.Output().toStdString();
    const QString refusal =
        QStringLiteral("The agent port %1 is held by a program of user 65534: not connecting").arg(port_);
    ASSERT_TRUE(program.WaitOutput(refusal)) << program.Output().toStdString();
    // Both hubs tried (the user and the chat hub): not one byte arrived. Their next attempts come
    // after the usual waits (2 s, then 10 s), and one of them finds the agent.
    ASSERT_TRUE(listener->WaitOutputCount(QStringLiteral("received "), 2, kBoundMs))
        << listener->Output().toStdString();
    EXPECT_EQ(listener->Output().count(QStringLiteral("received ")),
              listener->Output().count(QStringLiteral("received 0 \n")))
        << listener->Output().toStdString();
    EXPECT_FALSE(program.Output().contains(QStringLiteral("Generic response")));

    listener.reset();
    simulator_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_AGENT_SIM),
                                                QStringList{QStringLiteral("--port"), port_}, environment_);
    ASSERT_TRUE(simulator_->WaitOutput(QStringLiteral("listening 127.0.0.1:")));
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Generic response. TypeCode: 1100")))
        << program.Output().toStdString();
    EXPECT_EQ(program.Output().count(refusal), 1) << program.Output().toStdString();

    ::kill(static_cast<pid_t>(program.Process().processId()), SIGTERM);
    ASSERT_TRUE(program.Process().waitForFinished(10000));
    EXPECT_EQ(program.Process().exitCode(), 143) << program.Output().toStdString();
}

// The console goes away while the program runs (its output piped into a reader that ends, as the
// line prefixer of a script does on Ctrl+C): the program goes on, its log file keeps every line,
// it still answers the agent, and a signal ends it in order with its last line in the file.
TEST_F(ProgramTest, ClosedConsoleNeitherEndsTheProgramNorItsLog) {
    QProcess reader;
    reader.setProgram(QStringLiteral("head"));
    reader.setArguments({QStringLiteral("-c"), QStringLiteral("1")});
    reader.setStandardOutputFile(QProcess::nullDevice());
    QProcess program;
    program.setProgram(QStringLiteral(ORV_PROGRAM));
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("SPDLOG_LEVEL"), QStringLiteral("debug"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputProcess(&reader);
    reader.start();
    program.start();
    ASSERT_TRUE(reader.waitForFinished(kBoundMs));
    ASSERT_TRUE(
        WaitFor([&] { return !LogLines().filter(QStringLiteral("Reconnected to the user hub")).isEmpty(); },
                kBoundMs));

    ASSERT_EQ(Simulator(QStringLiteral("version 7.7.7-closed-console")), QStringLiteral("ok"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return !LogLines()
                        .filter(QStringLiteral("TypeCode: 1700, Response: 7.7.7-closed-console"))
                        .isEmpty();
        },
        kBoundMs));
    ASSERT_EQ(program.state(), QProcess::Running) << "exit status " << program.exitCode();

    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 130);
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Killing from external signal 2")))
        << lines.last().toStdString();
}

TEST_F(ProgramTest, UnknownOptionEndsWithStatusOne) {
    ChildProcess program(QStringLiteral(ORV_PROGRAM), {QStringLiteral("--noSuchOption")}, environment_);
    ASSERT_TRUE(program.Process().waitForFinished(30000));
    EXPECT_EQ(program.Process().exitCode(), 1);
    EXPECT_TRUE(program.Output().contains(QStringLiteral("noSuchOption"))) << program.Output().toStdString();
}

}  // namespace
