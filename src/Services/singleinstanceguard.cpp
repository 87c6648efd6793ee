#include "Services/singleinstanceguard.h"

#include <spdlog/spdlog.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <QDir>
#endif

namespace tavero::orv::services {

namespace {

QString LockSegmentKey(const QString& key) {
    return key + QLatin1String(".lock");
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QString key, QObject* parent)
    : QObject(parent), key_(std::move(key)), lockSegment_(LockSegmentKey(key_)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    delete server_;
    server_ = nullptr;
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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            socket->readAll();
            Q_EMIT ActivationRequested();
        });
    }
}

}  // namespace tavero::orv::services
