#include "Services/singleinstanceguard.h"

#include <spdlog/spdlog.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#else
#include <QDir>
#endif

namespace tavero::orv::services {

namespace {

// The guard through which this process is the running instance; used on the user-interface thread only.
SingleInstanceGuard* gClaimingGuard = nullptr;

QString LockSegmentKey(const QString& key) {
    return key + QLatin1String(".lock");
}

// Whether the process at the other end of a local connection runs as this process's user. The
// socket file's access rights already keep other users out where the system honours them; this
// holds where it does not.
bool PeerIsCurrentUser(qintptr descriptor) {
#if defined(Q_OS_LINUX)
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return false;
    }
    return credentials.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(descriptor), &uid, &gid) != 0) {
        return false;
    }
    return uid == ::geteuid();
#else
    Q_UNUSED(descriptor);
    return true;
#endif
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString key, QObject* parent)
    : QObject(parent), key_(std::move(key)), lockSegment_(LockSegmentKey(key_)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (gClaimingGuard == this) {
        gClaimingGuard = nullptr;
    }
    delete server_;
    server_ = nullptr;
}

void SingleInstanceGuard::Release() {
    if (gClaimingGuard == this) {
        gClaimingGuard = nullptr;
    }
    delete server_;
    server_ = nullptr;
    if (lockSegment_.isAttached()) {
        lockSegment_.detach();
    }
}

void SingleInstanceGuard::ReleaseClaimOfThisProcess() {
    if (gClaimingGuard != nullptr) {
        gClaimingGuard->Release();
    }
}

QString SingleInstanceGuard::KeyForCurrentUser(const QString& applicationIdentifier) {
#ifdef Q_OS_UNIX
    const QString user = QString::number(::getuid());
#else
    const QString user = QDir::home().dirName();
#endif
    return applicationIdentifier + QLatin1Char('-') + user;
}

bool SingleInstanceGuard::TryBecomePrimary() {
    const std::string keyText = key_.toStdString();

    // A segment outlives a holder that crashed. Attaching and detaching again removes a segment
    // nobody else is attached to; a live primary stays attached, so its segment survives this.
    {
        QSharedMemory leftover(LockSegmentKey(key_));
        if (leftover.attach()) {
            leftover.detach();
        }
    }

    if (lockSegment_.create(1, QSharedMemory::ReadWrite)) {
        gClaimingGuard = this;
        QLocalServer::removeServer(key_);
        delete server_;
        server_ = new QLocalServer(this);
        // Only processes of the same user may ask this instance to come forward.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_->listen(key_)) {
            spdlog::warn("Could not start single-instance server for '{}': {}", keyText,
                         server_->errorString().toStdString());
            delete server_;
            server_ = nullptr;
            return true;
        }
        connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::OnNewConnection);
        return true;
    }

    if (lockSegment_.error() == QSharedMemory::AlreadyExists) {
        QLocalSocket socket;
        socket.connectToServer(key_, QIODevice::ReadWrite);
        if (socket.waitForConnected(kHandOverTimeoutMs)) {
            socket.write(kActivateMessage);
            socket.waitForBytesWritten(kHandOverTimeoutMs);
            socket.disconnectFromServer();
        }
        spdlog::info("Another instance of '{}' is already running", keyText);
        return false;
    }

    spdlog::warn("Could not create single-instance lock for '{}': {}", keyText,
                 lockSegment_.errorString().toStdString());
    return true;
}

void SingleInstanceGuard::OnNewConnection() {
    if (server_ == nullptr) {
        return;
    }
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsCurrentUser(socket->socketDescriptor())) {
            spdlog::warn("Refused a single-instance connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            socket->readAll();
            Q_EMIT ActivationRequested();
        });
    }
}

}  // namespace tavero::orv::services
