/*
 * Checks the claim that makes one process the primary instance: a lock file decides who holds the
 * role, and a local socket beside it carries activation requests from later starts to the holder.
 * The fixture gives a test its own key and runtime folder, and a helper program plays the other
 * process, answering through its exit code. Other tests imitate one side by hand with flock, raw
 * sockets or a plain QLocalServer. The last two groups cover which folder may hold the claim and
 * how the key is built. Several tests depend on the event loop running, since the primary accepts
 * and reads connections there.
 */
#include "Services/singleinstanceguard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "fakes/logcapture.h"
#include "fakes/waitfor.h"

using tavero::orv::testing::LogCapture;

using tavero::orv::services::SingleInstanceGuard;

namespace {

// Sets an environment variable for its lifetime.
class ScopedEnvironment {
public:
    // The old state is read in the initialiser list, before the body overwrites the variable. The
    // name is kept as a pointer, so it has to outlive the object; the callers pass string
    // literals.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        qputenv(name, value);
    }
    // A variable that was absent is removed again, not set to an empty value, because code that
    // asks whether it is set would see a difference.
    ~ScopedEnvironment() {
        if (had_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_;
    QByteArray previous_;
};

class SingleInstanceGuardTest : public testing::Test {
protected:
    // The key joins the process id and a counter, for example "orv-guard-test-4242-0" and then
    // "orv-guard-test-4242-1", so neither parallel test processes nor tests within one process
    // share a claim.
    void SetUp() override {
        static std::atomic<int> counter{0};
        key_ = QStringLiteral("orv-guard-test-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(counter.fetch_add(1));
        // Every test gets a runtime folder of its own (made for this user alone), which the
        // helper processes inherit.
        ASSERT_TRUE(runtime_.isValid());
        runtimeVariable_ =
            std::make_unique<ScopedEnvironment>("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        // The remaining tests build their paths from this folder, so they would look in the wrong
        // place if the guard chose another one.
        ASSERT_EQ(SingleInstanceGuard::PrivateFolder(), runtime_.path());
    }

    QString ServerPath() const { return SingleInstanceGuard::ServerPath(runtime_.path(), key_); }
    QString LockPath() const { return SingleInstanceGuard::LockFilePath(runtime_.path(), key_); }

    // Holds the claim's lock as a running instance does (a lock on its own open file).
    int HoldLock() {
        // flock belongs to the open file description, not to the process. This separate open
        // therefore conflicts with a guard in the same process just as a foreign process would,
        // until the descriptor is closed.
        const int fd = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        // LOCK_NB makes a lock that is already taken fail the check at once instead of blocking
        // the test.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    // A client that connects to the claim's socket, as a later instance would.
    std::unique_ptr<QLocalSocket> Connect() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(ServerPath());
        EXPECT_TRUE(socket->waitForConnected(2000)) << socket->errorString().toStdString();
        return socket;
    }

    // Gives the helper's exit code, or -1 when it did not end normally. The wait does not run this
    // process's event loop, so requests sent to a primary living here are delivered later, when
    // the test waits for its signal.
    int RunHelper(const char* mode, const QString& key) {
        QProcess helper;
        helper.start(QStringLiteral(ORV_INSTANCE_HELPER), {QString::fromLatin1(mode), key});
        EXPECT_TRUE(helper.waitForFinished(10000));
        return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    }

    QString key_;
    QTemporaryDir runtime_;
    // Declared after runtime_ and so destroyed before it: the variable gets its old value back
    // before the folder it names is deleted.
    std::unique_ptr<ScopedEnvironment> runtimeVariable_;
    LogCapture log_;
};

TEST_F(SingleInstanceGuardTest, FirstStartBecomesPrimaryAndListensInThePrivateFolder) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    EXPECT_TRUE(QFile::exists(LockPath()));
    QLocalSocket client;
    client.connectToServer(ServerPath());
    EXPECT_TRUE(client.waitForConnected(2000));
}

TEST_F(SingleInstanceGuardTest, SecondInstanceInAnotherProcessHandsActivationToTheFirst) {
    SingleInstanceGuard primary(key_);
    ASSERT_TRUE(primary.TryBecomePrimary());
    QSignalSpy activations(&primary, &SingleInstanceGuard::ActivationRequested);

    QProcess second;
    second.start(QStringLiteral(ORV_INSTANCE_HELPER), {QStringLiteral("try"), key_});
    // Polled through WaitFor, not waitForFinished, so that the primary's event loop runs while the
    // second process connects and writes.
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 3) << "the second start must step back";

    ASSERT_TRUE(WaitFor([&] { return activations.count() >= 1; }));
    // One more round of events gives a duplicate request the chance to arrive before the exact
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(SingleInstanceGuardTest, SecondInstanceWritesActivateAndLogsThatAnotherRuns) {
    // A primary stand-in that reads what the second instance sends.
    const int held = HoldLock();
    // The held lock and this plain server together look like a primary to the guard below, while
    // the test can read the raw bytes.
    QLocalServer server;
    ASSERT_TRUE(server.listen(ServerPath()));

    SingleInstanceGuard second(key_);
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_TRUE(log_.Contains(std::string("info ") + "Another instance of '" + key_.toStdString() +
                              "' is already running"));

    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    QLocalSocket* connection = server.nextPendingConnection();
    QByteArray received;
    // The bytes may come in pieces, so they are collected until the 8 of "activate" are there. A
    // disconnect ends the wait too, so a shorter message fails in the comparison below instead of
    // running into the timeout.
    ASSERT_TRUE(WaitFor([&] {
        received += connection->readAll();
        return connection->state() == QLocalSocket::UnconnectedState || received.size() >= 8;
    }));
    EXPECT_EQ(received, QByteArray("activate"));
    ::close(held);
}

TEST_F(SingleInstanceGuardTest, LockHeldButNobodyListeningStillReportsAnotherInstance) {
    const int held = HoldLock();
    // Nothing listens on the socket here, so the connection attempt cannot succeed; the lock alone
    // must decide the result.
    SingleInstanceGuard second(key_);
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_TRUE(log_.Contains(std::string("info ") + "Another instance of '" + key_.toStdString() +
                              "' is already running"));
    ::close(held);
}

// A crashed instance leaves its lock file and its socket file; neither stands in the way, and
// the next primary is reached as usual.
TEST_F(SingleInstanceGuardTest, LeftoversOfACrashedInstanceDoNotBlockTheNextStart) {
    // The helper leaves through _exit, so no destructor removes its files. The kernel still drops
    // the lock with the process, which is why the next start can take it although the file exists.
    ASSERT_EQ(RunHelper("crash", key_), 0);
    ASSERT_TRUE(QFile::exists(LockPath()));
    ASSERT_TRUE(QFileInfo(ServerPath()).exists()) << "the crashed instance left no socket file";

    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);
    EXPECT_EQ(RunHelper("try", key_), 3);
    EXPECT_TRUE(WaitFor([&] { return activations.count() == 1; }));
}

TEST_F(SingleInstanceGuardTest, ServerNameLeftBehindDoesNotStopANewPrimaryFromListening) {
    // A socket file as a process that died while listening leaves it.
    const QByteArray path = QFile::encodeName(ServerPath());
    // Binding creates the socket file, and closing the descriptor does not remove it. That leaves
    // a name nobody listens on, which a plain bind to the same path would reject as in use.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the zero-initialised array must keep at least one null byte behind
    // the copied path.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);
    auto client = Connect();
    client->write("activate");
    // The wait runs the event loop, which both sends the client's buffered bytes and lets the
    // guard accept and read them.
    EXPECT_TRUE(activations.wait(5000));
}

TEST_F(SingleInstanceGuardTest, ServerOnlyAcceptsTheSameUser) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    // The bits for group and others. Masking with them must leave nothing for the socket, the lock
    // file and their folder, whatever the owner may do.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& path : {ServerPath(), LockPath(), runtime_.path()}) {
        const QFileInfo file(path);
        ASSERT_TRUE(file.exists()) << path.toStdString();
        EXPECT_EQ(file.permissions() & others, QFileDevice::Permissions()) << path.toStdString();
    }
}

TEST_F(SingleInstanceGuardTest, EveryReadCountsAsOneRequestWhateverTheBytes) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);

    auto client = Connect();
    client->write("something else");
    client->flush();
    // The first request has to be counted before more is written; otherwise both writes could be
    // picked up by one read and count once.
    ASSERT_TRUE(WaitFor([&] { return activations.count() == 1; }));
    client->write("x");
    client->flush();
    ASSERT_TRUE(WaitFor([&] { return activations.count() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 2);
}

TEST_F(SingleInstanceGuardTest, ConnectionWithoutBytesRequestsNothing) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);

    auto client = Connect();
    // The primary sees the connection: its socket exists ...
    ASSERT_TRUE(WaitFor([&] { return !guard.findChildren<QLocalSocket*>().isEmpty(); }));
    // The accepted socket is a child of the guard, which lets the test watch it appear and vanish.
    // Disconnecting before that would not show that the primary had taken the connection at all.
    client->disconnectFromServer();
    // ... and is discarded once the client has gone.
    ASSERT_TRUE(WaitFor([&] {
        // Objects given to deleteLater are destroyed by a DeferredDelete event, which ordinary
        // event processing from a test body can leave in the queue. It is delivered explicitly so
        // that the child can disappear.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.findChildren<QLocalSocket*>().isEmpty();
    }));
    EXPECT_EQ(activations.count(), 0);
}

TEST_F(SingleInstanceGuardTest, DestroyingThePrimaryLetsTheNextStartBecomePrimary) {
    {
        SingleInstanceGuard first(key_);
        ASSERT_TRUE(first.TryBecomePrimary());
    }
    // The first guard has been destroyed at the end of its block, so this start succeeds only if
    // the destructor let go of the lock.
    SingleInstanceGuard next(key_);
    EXPECT_TRUE(next.TryBecomePrimary());
    QLocalSocket client;
    client.connectToServer(ServerPath());
    EXPECT_TRUE(client.waitForConnected(2000));
}

// What the restart of the permissions guidance relies on: the claim goes before the process does.
TEST_F(SingleInstanceGuardTest, ReleasingTheProcessClaimLetsAnotherProcessBecomePrimaryAtOnce) {
    auto startInAnotherProcess = [this] {
        QProcess other;
        other.start(QStringLiteral(ORV_INSTANCE_HELPER), {QStringLiteral("try"), key_});
        EXPECT_TRUE(other.waitForFinished(10000));
        return other.exitCode();
    };
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    // Shows that the claim blocks another process before the release, so the 0 further down is due
    // to the release alone.
    EXPECT_EQ(startInAnotherProcess(), 3);

    // The call is static and the guard object lives on, so the lock and the server must go without
    // its destructor running.
    SingleInstanceGuard::ReleaseClaimOfThisProcess();

    QLocalSocket client;
    client.connectToServer(ServerPath());
    EXPECT_FALSE(client.waitForConnected(500)) << "still listening after the release";
    EXPECT_EQ(startInAnotherProcess(), 0);
    // Released once; a second release and the guard's own end change nothing.
    SingleInstanceGuard::ReleaseClaimOfThisProcess();
}

TEST_F(SingleInstanceGuardTest, ProcessWithoutAClaimHasNothingToRelease) {
    const int held = HoldLock();
    SingleInstanceGuard second(key_);
    ASSERT_FALSE(second.TryBecomePrimary());

    // The lock is held by a descriptor of this very process, but no guard owns it. Releasing must
    // go by what a guard has claimed, not by which process holds the lock.
    SingleInstanceGuard::ReleaseClaimOfThisProcess();

    SingleInstanceGuard third(key_);
    EXPECT_FALSE(third.TryBecomePrimary()) << "a guard that never claimed released the holder's lock";
    ::close(held);
}

TEST_F(SingleInstanceGuardTest, ListenFailureKeepsThePrimaryRoleWithoutForwarding) {
    // A name the lock file takes but a socket address cannot hold.
    const QString key = key_ + QString(120, QLatin1Char('k'));
    // The key alone is over 120 characters, and with the folder in front it exceeds sun_path,
    // which has 108 bytes on Linux and 104 on macOS. As a file name it still fits the usual limit
    // of 255, so the lock succeeds and just the listening fails.
    SingleInstanceGuard guard(key);
    EXPECT_TRUE(guard.TryBecomePrimary());
    EXPECT_EQ(log_.Count("warning Could not start single-instance server for '" + key.toStdString() + "': "),
              1);
    SingleInstanceGuard second(key);
    EXPECT_FALSE(second.TryBecomePrimary()) << "the lock is held all the same";
}

// Claims in different users' (here: different) folders never meet, whatever their keys.
TEST_F(SingleInstanceGuardTest, ClaimsInDifferentFoldersNeverCollide) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    // Keeps the folders until the test ends, so the ten paths exist side by side and none is
    // reused.
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (int i = 0; i < 10; ++i) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        ASSERT_TRUE(folders.back()->isValid());
        // Lives for one pass of the loop: the helper inherits this folder, and afterwards the
        // variable names the fixture's folder again. The last check relies on that to meet the
        // guard's claim and get 3.
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", QFile::encodeName(folders.back()->path()));
        EXPECT_EQ(RunHelper("try", key_), 0) << "folder " << i;
    }
    EXPECT_EQ(RunHelper("try", key_), 3);
}

// Another user's process that reaches the socket anyway (here the folder and the file are opened
// to everyone, as on a system that ignores a socket file's access rights) is turned away: no activation, and
// the connection is closed on it. Needs root to run the other user's process.
TEST_F(SingleInstanceGuardTest, ConnectionFromAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);
    const QByteArray path = QFile::encodeName(ServerPath());
    // Opening the folder and the socket file lets the connection through the file system, so the
    // refusal has to come from the guard's own check of who is connecting.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime_.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);

    // Filled in before the fork, so the child needs neither Qt nor memory allocation, which may
    // not work in a forked copy of a process with threads.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    // The child uses system calls only. Exit codes: 0 the server closed the connection, 1 no
    // connection, 2 the connection stayed open, 3 the user could not be changed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process has lost the right to
        // change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(1);
        }
        (void)!::write(fd, "activate", 8);
        pollfd waiting{fd, POLLIN, 0};
        char byte = 0;
        // A closed connection also makes poll report the descriptor, and read then gives 0 or an
        // error. After 5 seconds of silence the child exits with 2 instead.
        if (::poll(&waiting, 1, 5000) == 1 && ::read(fd, &byte, 1) <= 0) {
            ::_exit(0);
        }
        ::_exit(2);
    }
    int status = 0;
    // WNOHANG keeps the parent from blocking: its event loop must run to accept and close the
    // child's connection. With a blocking wait the child would sit out its poll and exit with 2.
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(log_.Count("warning Refused a single-instance connection from another user"), 1);

    // The same user still gets through.
    auto client = Connect();
    client->write("activate");
    EXPECT_TRUE(activations.wait(5000));
}

// Without the open folder and file of the case above, another user cannot even connect.
TEST_F(SingleInstanceGuardTest, AnotherUserCannotConnectToTheSocketFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    const QByteArray path = QFile::encodeName(ServerPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    // Exit codes: 0 refused with EACCES, 1 connected, 2 another failure, 3 no user change.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
            ::_exit(2);
        }
        // The user change comes before the connect, so the kernel checks the other user's rights:
        // without search permission on the folder or write permission on the socket file, connect
        // fails with EACCES.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            ::_exit(1);
        }
        ::_exit(errno == EACCES ? 0 : 2);
    }
    int status = 0;
    // Nothing has to be served here; the expected answer comes from the file system and not from
    // the guard.
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Root alone is not enough: the helper is started through setpriv, which has to be on the search
// path.
bool CanRunAsOtherUsers() {
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

// Another user prepared, in advance, what the claim used to be: a lock segment under the key and a
// socket open to everyone in the shared temporary folder, both named after the key that follows
// from this user's id. The program neither steps back for them nor sends anything to them.
TEST_F(SingleInstanceGuardTest, AnotherUsersFilesWhereTheClaimUsedToLiveChangeNothing) {
    if (!CanRunAsOtherUsers()) {
        GTEST_SKIP() << "SKIPPED: needs root and setpriv to prepare another user's files";
    }
    // The process id in the name keeps files left by another run from being taken for this one's.
    // The key is built for the current user and then handed to the other user's helper, so both
    // sides mean the same name.
    const QString key = SingleInstanceGuard::KeyForCurrentUser(
        QStringLiteral("com.example.orv-squat-%1").arg(QCoreApplication::applicationPid()));
    // The helper runs as the other user from a folder that user may enter.
    QTemporaryDir programFolder;
    // A QTemporaryDir is open to its owner alone, so read and execute rights for others are added
    // to the folder and to the copied program. Without them the other user could not start it.
    ASSERT_TRUE(programFolder.isValid());
    ASSERT_TRUE(QFile::setPermissions(
        programFolder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString program = programFolder.filePath(QStringLiteral("instancehelper"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_INSTANCE_HELPER), program));
    ASSERT_TRUE(QFile::setPermissions(
        program, QFile::permissions(program) | QFileDevice::ReadOther | QFileDevice::ExeOther));

    QProcess squatter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without TMPDIR Qt's temporary folder is /tmp, which is where the socket file is looked for
    // below.
    environment.remove(QStringLiteral("TMPDIR"));
    squatter.setProcessEnvironment(environment);
    squatter.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), program, QStringLiteral("squat"), key});
    QByteArray said;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Output is collected across calls because "ready" may arrive in parts. The wait also
            // ends when the helper exits, so a failed preparation is reported with its error text
            // and not as a timeout.
            said += squatter.readAllStandardOutput();
            return said.contains("ready\n") || squatter.state() == QProcess::NotRunning;
        },
        10000));
    ASSERT_TRUE(said.contains("ready\n")) << squatter.readAllStandardError().toStdString();
    {
        // The prepared files are really there.
        QSharedMemory probe(key + QStringLiteral(".lock"));
        // Creating fails because the segment exists already. Together with the owner check on the
        // socket file, this keeps the test from passing when nothing had been prepared.
        EXPECT_FALSE(probe.create(1));
        const QFileInfo socketFile(QStringLiteral("/tmp/") + key);
        EXPECT_TRUE(socketFile.exists());
        EXPECT_EQ(socketFile.ownerId(), 65534U);
    }

    SingleInstanceGuard guard(key);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);
    EXPECT_EQ(RunHelper("try", key), 3) << "a real second instance still steps back";
    EXPECT_TRUE(WaitFor([&] { return activations.count() == 1; }));

    // The helper reads end of file once its input closes, leaves its loop and prints the count.
    // The rest of its output is read after it has ended, and "heard 0" shows that neither the
    // guard nor the second instance connected to its socket.
    squatter.closeWriteChannel();
    ASSERT_TRUE(WaitFor([&] { return squatter.state() == QProcess::NotRunning; }, 10000));
    said += squatter.readAllStandardOutput();
    EXPECT_TRUE(said.contains("heard 0\n")) << said.toStdString();
}

// Where the claim may live: a folder of this user that nobody else may use, never one another
// user made or can enter.
TEST(SingleInstanceFolderTest, OnlyAFolderOfTheUsersOwnThatNobodyElseMayUse) {
    // One layout of folders with the folder that must be chosen from it. The preparation runs on a
    // fresh base folder before the variables are set, and the paths are kept relative because that
    // base differs from case to case.
    struct Case {
        const char* what;
        std::function<void(const QDir& base)> prepare;
        const char* runtime;    // XDG_RUNTIME_DIR relative to the base (absolute unless it starts with '.');
                                // null: unset
        const char* temporary;  // TMPDIR relative to the base
        const char* expected;   // relative to the base; empty: none qualifies
        bool needsRoot;
    };
    // The mode is set by chmod because the one mkpath gives depends on the umask. It applies to
    // the last folder of the path; parents made on the way keep their default. The owner is
    // changed last and serves as group id too.
    const auto makeFolder = [](const QDir& base, const char* name, mode_t mode, uid_t owner = ::geteuid()) {
        const QByteArray path = QFile::encodeName(base.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(path)));
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        ASSERT_EQ(::chown(path.constData(), owner, owner), 0);
    };
    // Mode 01777 is that of a usual /tmp: writable by everyone, with the sticky bit. Such a folder
    // must not hold the claim, so the cases using it as TMPDIR show what is chosen when the
    // temporary folder drops out.
    const auto sharedTemporary = [&](const QDir& base) { makeFolder(base, "shared", 01777); };
    const char* const cache = "home/.cache/tavero-instances";
    // Read together, the rows show that a private runtime folder or a private temporary folder is
    // used when there is one, and that the cache folder below HOME is the fallback. A folder
    // others may enter is passed over, except the cache folder, which is closed and then used.
    const Case cases[] = {
        {"the runtime folder",
         [&](const QDir& base) {
             sharedTemporary(base);
             makeFolder(base, "runtime", 0700);
         },
         "runtime", "shared", "runtime", false},
        {"a runtime folder others may enter: the cache folder instead",
         [&](const QDir& base) {
             sharedTemporary(base);
             makeFolder(base, "runtime", 0755);
         },
         "runtime", "shared", cache, false},
        {"a runtime folder given as a relative path",
         [&](const QDir& base) {
             sharedTemporary(base);
             makeFolder(base, "runtime", 0700);
         },
         "./runtime", "shared", cache, false},
        {"a runtime folder that is a link",
         [&](const QDir& base) {
             sharedTemporary(base);
             makeFolder(base, "real", 0700);
             // The link's target has mode 0700 and the right owner, so the row isolates the rule
             // that the folder itself must not be a link.
             ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("real")),
                                     base.filePath(QStringLiteral("runtime"))));
         },
         "runtime", "shared", cache, false},
        {"no runtime folder, a temporary folder of the user's own (as on macOS)",
         [&](const QDir& base) { makeFolder(base, "private-tmp", 0700); }, nullptr, "private-tmp",
         "private-tmp", false},
        {"the cache folder opened to others is closed again",
         [&](const QDir& base) {
             sharedTemporary(base);
             makeFolder(base, cache, 0777);
         },
         nullptr, "shared", cache, false},
        {"another user's runtime folder",
         [&](const QDir& base) {
             sharedTemporary(base);
             // The mode is private, so the owner is the one thing that rules this folder out.
             makeFolder(base, "runtime", 0700, 65534);
         },
         "runtime", "shared", cache, true},
        {"another user's folders wherever the claim could live",
         [&](const QDir& base) {
             sharedTemporary(base);
             makeFolder(base, "runtime", 0700, 65534);
             makeFolder(base, "home/.cache", 0755);
             // Even root, who could enter or change this folder, must not take it over. With no
             // candidate left, the expected path is empty.
             makeFolder(base, cache, 0700, 65534);
         },
         "runtime", "shared", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !CanRunAsOtherUsers()) {
            // A plain continue, because GTEST_SKIP would end the whole test and drop the cases
            // that need no root.
            std::cout << "SKIPPED (needs root): " << c.what << '\n';
            continue;
        }
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QDir base(folder.path());
        c.prepare(base);
        // A leading '.' marks a path that must stay relative: "./runtime" loses its first two
        // characters and becomes "runtime", while "runtime" becomes a path below the base folder.
        const auto absolute = [&](const char* relative) {
            return relative[0] == '.' ? QByteArray(relative + 2)
                                      : QFile::encodeName(base.filePath(QString::fromLatin1(relative)));
        };
        ScopedEnvironment home("HOME", QFile::encodeName(base.filePath(QStringLiteral("home"))));
        ScopedEnvironment temporary("TMPDIR", absolute(c.temporary));
        ScopedEnvironment runtime("XDG_RUNTIME_DIR",
                                  c.runtime != nullptr ? absolute(c.runtime) : QByteArray());
        // An empty variable is not an unset one, so it is removed here. The ScopedEnvironment
        // above has already saved the earlier state and still restores it.
        if (c.runtime == nullptr) {
            qunsetenv("XDG_RUNTIME_DIR");
        }

        const QString chosen = SingleInstanceGuard::PrivateFolder();
        if (*c.expected == '\0') {
            EXPECT_EQ(chosen, QString());
            // Without a private folder the program runs, as the only instance it can know of.
            LogCapture log;
            SingleInstanceGuard guard(QStringLiteral("orv-no-folder"));
            // With no folder there is no lock to lose, so the start counts as primary, and the
            // single warning is the sign that other instances go unnoticed.
            EXPECT_TRUE(guard.TryBecomePrimary());
            EXPECT_EQ(log.Count("warning Could not create single-instance lock for 'orv-no-folder': "), 1);
            continue;
        }
        EXPECT_EQ(chosen, base.filePath(QString::fromLatin1(c.expected)));
        // lstat does not follow links, so a chosen path that was itself a link would show the
        // link's own mode and owner. The mask 0777 cuts off the file type bits before the
        // comparison.
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(chosen).constData(), &status), 0);
        // This also covers the cache folder prepared with 0777: it is expected to be chosen, but
        // only after its mode has been brought down to 0700.
        EXPECT_EQ(status.st_mode & 0777, 0700U);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
}

TEST(SingleInstanceGuardKeyTest, KeyIsStablePerUserAndNamesTheApplication) {
    const QString key = SingleInstanceGuard::KeyForCurrentUser(QStringLiteral("com.example.app"));
    EXPECT_EQ(key, SingleInstanceGuard::KeyForCurrentUser(QStringLiteral("com.example.app")));
    EXPECT_TRUE(key.startsWith(QStringLiteral("com.example.app-")));
    // The user id follows the name after a hyphen: for user 1000 the key is
    // "com.example.app-1000". Two users thus get different keys for one application, and repeated
    // calls by one user agree.
    EXPECT_EQ(key, QStringLiteral("com.example.app-%1").arg(::getuid()));
}

}  // namespace
