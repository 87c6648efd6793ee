// A second process for the single-instance tests.
//   instancehelper try <key>    exit 0 when it became primary, 3 when another instance runs
//   instancehelper crash <key>  takes the claim and dies without letting go of anything
//   instancehelper squat <key>  run as another user: makes what an earlier claim kept in the
//                               shared temporary folder (a lock segment named after the key and a
//                               socket open to everyone), prints "ready", and when its input
//                               closes prints "heard <n>", the connections that reached it
#include <poll.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QString>
#include <cstdio>
#include <cstring>

#include "Services/singleinstanceguard.h"

namespace {

int Squat(const QString& key) {
    QSharedMemory segment(key + QLatin1String(".lock"));
    if (!segment.create(1)) {
        std::fprintf(stderr, "segment: %s\n", segment.errorString().toLocal8Bit().constData());
        return 4;
    }
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(key);
    if (!server.listen(key)) {
        std::fprintf(stderr, "listen: %s\n", server.errorString().toLocal8Bit().constData());
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int heard = 0;
    const QDeadlineTimer lifetime(60000);
    while (!lifetime.hasExpired()) {
        if (server.waitForNewConnection(50)) {
            while (QLocalSocket* connection = server.nextPendingConnection()) {
                ++heard;
                delete connection;
            }
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        char byte = 0;
        if (::poll(&input, 1, 0) > 0 && ::read(STDIN_FILENO, &byte, 1) <= 0) {
            break;
        }
    }
    std::printf("heard %d\n", heard);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s try|crash|squat <key>\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString key = QString::fromUtf8(argv[2]);
    if (std::strcmp(argv[1], "try") == 0) {
        tavero::orv::services::SingleInstanceGuard guard(key);
        return guard.TryBecomePrimary() ? 0 : 3;
    }
    if (std::strcmp(argv[1], "crash") == 0) {
        auto* guard = new tavero::orv::services::SingleInstanceGuard(key);
        if (!guard->TryBecomePrimary()) {
            return 4;
        }
        // No destructor runs: the lock file and the socket file stay behind as after a crash.
        ::_exit(0);
    }
    if (std::strcmp(argv[1], "squat") == 0) {
        return Squat(key);
    }
    return 2;
}
