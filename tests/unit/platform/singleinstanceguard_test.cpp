#include "Services/singleinstanceguard.h"

#include <gtest/gtest.h>
#include <poll.h>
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
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "fakes/logcapture.h"

using tavero::orv::testing::LogCapture;

using tavero::orv::services::SingleInstanceGuard;

namespace {

// Processes pending events until `done` holds or the deadline passes.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class SingleInstanceGuardTest : public testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // ctest runs tests as parallel processes: every test gets a key of its own.
        key_ = QStringLiteral("orv-guard-test-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(counter.fetch_add(1));
    }

    // A client that connects to the key, as a later instance would.
    std::unique_ptr<QLocalSocket> Connect() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(key_);
        EXPECT_TRUE(socket->waitForConnected(2000)) << socket->errorString().toStdString();
        return socket;
    }

    QString key_;
    LogCapture log_;
};

TEST_F(SingleInstanceGuardTest, FirstStartBecomesPrimaryAndListensOnTheKey) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QLocalSocket client;
    client.connectToServer(key_);
    EXPECT_TRUE(client.waitForConnected(2000));
}

TEST_F(SingleInstanceGuardTest, SecondInstanceInAnotherProcessHandsActivationToTheFirst) {
    SingleInstanceGuard primary(key_);
    ASSERT_TRUE(primary.TryBecomePrimary());
    QSignalSpy activations(&primary, &SingleInstanceGuard::ActivationRequested);

    QProcess second;
    second.start(QStringLiteral(ORV_INSTANCE_HELPER), {QStringLiteral("try"), key_});
    ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 3) << "the second start must step back";

    ASSERT_TRUE(WaitUntil([&] { return activations.count() >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(SingleInstanceGuardTest, SecondInstanceWritesActivateAndLogsThatAnotherRuns) {
    // A primary stand-in that reads what the second instance sends.
    QSharedMemory held(key_ + QStringLiteral(".lock"));
    ASSERT_TRUE(held.create(1));
    QLocalServer server;
    QLocalServer::removeServer(key_);
    ASSERT_TRUE(server.listen(key_));

    SingleInstanceGuard second(key_);
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_TRUE(log_.Contains(std::string("info ") + "Another instance of '" + key_.toStdString() +
                              "' is already running"));

    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }));
    QLocalSocket* connection = server.nextPendingConnection();
    QByteArray received;
    ASSERT_TRUE(WaitUntil([&] {
        received += connection->readAll();
        return connection->state() == QLocalSocket::UnconnectedState || received.size() >= 8;
    }));
    EXPECT_EQ(received, QByteArray("activate"));
}

TEST_F(SingleInstanceGuardTest, SegmentHeldButNobodyListeningStillReportsAnotherInstance) {
    QSharedMemory held(key_ + QStringLiteral(".lock"));
    ASSERT_TRUE(held.create(1));

    SingleInstanceGuard second(key_);
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_TRUE(log_.Contains(std::string("info ") + "Another instance of '" + key_.toStdString() +
                              "' is already running"));
}

TEST_F(SingleInstanceGuardTest, SegmentLeftBehindByACrashedInstanceDoesNotBlockTheNextStart) {
    QProcess crashed;
    crashed.start(QStringLiteral(ORV_INSTANCE_HELPER), {QStringLiteral("crash"), key_});
    ASSERT_TRUE(WaitUntil([&] { return crashed.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(crashed.exitCode(), 0);
    {
        // The leftover is really there: creating it anew fails.
        QSharedMemory probe(key_ + QStringLiteral(".lock"));
        ASSERT_FALSE(probe.create(1));
        ASSERT_EQ(probe.error(), QSharedMemory::AlreadyExists);
    }

    SingleInstanceGuard guard(key_);
    EXPECT_TRUE(guard.TryBecomePrimary());
}

TEST_F(SingleInstanceGuardTest, ServerNameLeftBehindDoesNotStopANewPrimaryFromListening) {
    // A socket file as a process that died while listening leaves it.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + key_);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
    EXPECT_TRUE(activations.wait(5000));
}

TEST_F(SingleInstanceGuardTest, ServerOnlyAcceptsTheSameUser) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    const QFileInfo socketFile(QDir::tempPath() + QLatin1Char('/') + key_);
    ASSERT_TRUE(socketFile.exists());
    EXPECT_EQ(
        socketFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
        QFileDevice::Permissions());
}

TEST_F(SingleInstanceGuardTest, EveryReadCountsAsOneRequestWhateverTheBytes) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);

    auto client = Connect();
    client->write("something else");
    client->flush();
    ASSERT_TRUE(WaitUntil([&] { return activations.count() == 1; }));
    client->write("x");
    client->flush();
    ASSERT_TRUE(WaitUntil([&] { return activations.count() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.count(), 2);
}

TEST_F(SingleInstanceGuardTest, ConnectionWithoutBytesRequestsNothing) {
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);

    auto client = Connect();
    // The primary sees the connection: its socket exists ...
    ASSERT_TRUE(WaitUntil([&] { return !guard.findChildren<QLocalSocket*>().isEmpty(); }));
    client->disconnectFromServer();
    // ... and is discarded once the client has gone.
    ASSERT_TRUE(WaitUntil([&] {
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
    SingleInstanceGuard next(key_);
    EXPECT_TRUE(next.TryBecomePrimary());
    QLocalSocket client;
    client.connectToServer(key_);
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
    EXPECT_EQ(startInAnotherProcess(), 3);

    SingleInstanceGuard::ReleaseClaimOfThisProcess();

    QLocalSocket client;
    client.connectToServer(key_);
    EXPECT_FALSE(client.waitForConnected(500)) << "still listening after the release";
    EXPECT_EQ(startInAnotherProcess(), 0);
    // Released once; a second release and the guard's own end change nothing.
    SingleInstanceGuard::ReleaseClaimOfThisProcess();
}

TEST_F(SingleInstanceGuardTest, ProcessWithoutAClaimHasNothingToRelease) {
    QSharedMemory held(key_ + QStringLiteral(".lock"));
    ASSERT_TRUE(held.create(1));
    SingleInstanceGuard second(key_);
    ASSERT_FALSE(second.TryBecomePrimary());

    SingleInstanceGuard::ReleaseClaimOfThisProcess();

    SingleInstanceGuard third(key_);
    EXPECT_FALSE(third.TryBecomePrimary()) << "a guard that never claimed released the holder's segment";
}

TEST_F(SingleInstanceGuardTest, ListenFailureKeepsThePrimaryRoleWithoutForwarding) {
    const QString key = QStringLiteral("/nonexistent-orv-folder/") + key_;
    SingleInstanceGuard guard(key);
    EXPECT_TRUE(guard.TryBecomePrimary());
    EXPECT_EQ(log_.Count("warning Could not start single-instance server for '" + key.toStdString() + "': "),
              1);
}

// Another user's process that reaches the socket anyway (here the file is opened to everyone, as
// on a system that ignores a socket file's access rights) is turned away: no activation, and the
// connection is closed on it. Needs root to run the other user's process.
TEST_F(SingleInstanceGuardTest, ConnectionFromAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    QSignalSpy activations(&guard, &SingleInstanceGuard::ActivationRequested);
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + key_);
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));

    // The child uses system calls only. Exit codes: 0 the server closed the connection, 1 no
    // connection, 2 the connection stayed open, 3 the user could not be changed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
        if (::poll(&waiting, 1, 5000) == 1 && ::read(fd, &byte, 1) <= 0) {
            ::_exit(0);
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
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

// Without the open file of the case above, another user cannot even connect.
TEST_F(SingleInstanceGuardTest, AnotherUserCannotConnectToTheSocketFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    SingleInstanceGuard guard(key_);
    ASSERT_TRUE(guard.TryBecomePrimary());
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + key_);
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
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            ::_exit(1);
        }
        ::_exit(errno == EACCES ? 0 : 2);
    }
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SingleInstanceGuardKeyTest, KeyIsStablePerUserAndNamesTheApplication) {
    const QString key = SingleInstanceGuard::KeyForCurrentUser(QStringLiteral("com.example.app"));
    EXPECT_EQ(key, SingleInstanceGuard::KeyForCurrentUser(QStringLiteral("com.example.app")));
    EXPECT_TRUE(key.startsWith(QStringLiteral("com.example.app-")));
    EXPECT_EQ(key, QStringLiteral("com.example.app-%1").arg(::getuid()));
}

}  // namespace
