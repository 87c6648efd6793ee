// The whole program against the simulator executable, on a virtual display with a tray host, as a
// person would start it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "fakes/qstringprinter.h"
#include "fakes/waitfor.h"

namespace {

// A process whose standard output is collected as it arrives.
class Child {
public:
    // `mergeErrors` false: standard error is dropped and only standard output is collected.
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
          bool mergeErrors = true) {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(environment);
        if (mergeErrors) {
            process_.setProcessChannelMode(QProcess::MergedChannels);
        } else {
            process_.setStandardErrorFile(QProcess::nullDevice());
        }
        QObject::connect(&process_, &QProcess::readyRead,
                         [this] { output_ += QString::fromUtf8(process_.readAll()); });
        process_.start();
    }
    ~Child() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool WaitOutput(const QString& text, int timeoutMs = 30000) {
        return WaitFor([&] { return output_.contains(text) || process_.state() == QProcess::NotRunning; },
                       timeoutMs) &&
               output_.contains(text);
    }
    QProcess& Process() { return process_; }
    const QString& Output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
            GTEST_SKIP() << "Xvfb and trayer are needed (scripts/setup-deps installs them)";
        }
        ASSERT_TRUE(home_.isValid());
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("HOME"), home_.path());
        environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment_.remove(QStringLiteral("SPDLOG_LEVEL"));

        // -displayfd picks a free display and prints its number.
        display_ = std::make_unique<Child>(
            QStringLiteral("Xvfb"),
            QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24")},
            // Xvfb reports failed attempts at busy displays on standard error; only the number
            // it settles on goes to standard output.
            environment_, /*mergeErrors=*/false);
        ASSERT_TRUE(WaitFor([&] { return display_->Output().contains(QLatin1Char('\n')); }, 20000));
        const QString number = display_->Output().section(QLatin1Char('\n'), 0, 0).trimmed();
        environment_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);

        tray_ = std::make_unique<Child>(QStringLiteral("trayer"),
                                        QStringList{QStringLiteral("--edge"), QStringLiteral("top")},
                                        environment_);
        simulator_ =
            std::make_unique<Child>(QStringLiteral(ORV_AGENT_SIM),
                                    QStringList{QStringLiteral("--port"), QStringLiteral("0")}, environment_);
        ASSERT_TRUE(simulator_->WaitOutput(QStringLiteral("listening 127.0.0.1:")));
        const QString port = simulator_->Output()
                                 .section(QStringLiteral("listening 127.0.0.1:"), 1)
                                 .section(QLatin1Char('\n'), 0, 0)
                                 .trimmed();
        environment_.insert(QStringLiteral("LYN_LOCAL_COMMUNICATION_PORT"), port);
        port_ = port;
    }

    QStringList LogLines() const {
        QDir folder(home_.filePath(QStringLiteral("Library/Logs")));
        const QStringList identifiers = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (identifiers.isEmpty()) {
            return {};
        }
        QFile file(folder.filePath(identifiers.first()) + QStringLiteral("/tavero-orv-workstations-ui_") +
                   QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QString port_;
    std::unique_ptr<Child> display_;
    std::unique_ptr<Child> tray_;
    std::unique_ptr<Child> simulator_;
};

TEST_F(ProgramTest, ConnectsTheUserAndChatHubsAndEndsCleanlyOnSigterm) {
    Child program(QStringLiteral(ORV_PROGRAM), {}, environment_);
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
    Child program(QStringLiteral(ORV_PROGRAM), {}, environment_);
    ASSERT_TRUE(program.WaitOutput(QStringLiteral("Generic response. TypeCode: 1700")))
        << program.Output().toStdString();
    ASSERT_TRUE(simulator_->WaitOutput(QStringLiteral("/chatHub")));

    simulator_->Process().write(
        QStringLiteral("push user 1200 %1\nchat alima 1 \"Your code is ready\"\n").arg(secret).toUtf8());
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

TEST_F(ProgramTest, UnknownOptionEndsWithStatusOne) {
    Child program(QStringLiteral(ORV_PROGRAM), {QStringLiteral("--noSuchOption")}, environment_);
    ASSERT_TRUE(program.Process().waitForFinished(30000));
    EXPECT_EQ(program.Process().exitCode(), 1);
    EXPECT_TRUE(program.Output().contains(QStringLiteral("noSuchOption"))) << program.Output().toStdString();
}

}  // namespace
