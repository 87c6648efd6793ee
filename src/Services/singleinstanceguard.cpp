#include "Services/singleinstanceguard.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

namespace tavero::orv::services {

namespace {

// The guard through which this process is the running instance; used on the user-interface thread only.
SingleInstanceGuard* gClaimingGuard = nullptr;

// The folder in the user's cache folder that holds the claim when neither the runtime folder nor
// the temporary folder is private.
constexpr const char* kCacheFolderName = "tavero-instances";

// A folder of this user (not a link to one) that nobody else may enter or write.
bool IsPrivateFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        return false;
    }
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The folder `name` under `parent`, made for the user alone when missing; a folder of the user's
// own that others may use is closed to them. Empty when it is not (or cannot be made) private.
QString OwnFolderUnder(const QString& parent, const QString& name) {
    if (parent.isEmpty() || !QDir::isAbsolutePath(parent) || !QDir().mkpath(parent)) {
        return {};
    }
    const QString path = QDir(parent).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat status {};
    if (::lstat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::geteuid() && (status.st_mode & 077) != 0) {
        ::chmod(encoded.constData(), 0700);
    }
    return IsPrivateFolder(path) ? path : QString();
}

QString LastErrorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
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
    : QObject(parent), key_(std::move(key)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    Release();
}

void SingleInstanceGuard::Release() {
    if (gClaimingGuard == this) {
        gClaimingGuard = nullptr;
    }
    delete server_;
    server_ = nullptr;
    // Closing lets go of the lock. The file stays: removing it could let a later start lock a new
    // file while another still holds the old one.
    if (lockDescriptor_ >= 0) {
        ::close(lockDescriptor_);
        lockDescriptor_ = -1;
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

QString SingleInstanceGuard::PrivateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime)) {
        return runtime;
    }
    // On macOS the temporary folder is one of the user's own; the shared /tmp never qualifies.
    const QString temporary = QDir::tempPath();
    if (IsPrivateFolder(temporary)) {
        return temporary;
    }
    return OwnFolderUnder(QDir::homePath() + QLatin1String("/.cache"), QString::fromLatin1(kCacheFolderName));
}

QString SingleInstanceGuard::LockFilePath(const QString& folder, const QString& key) {
    return folder + QLatin1Char('/') + key + QLatin1String(".lock");
}

QString SingleInstanceGuard::ServerPath(const QString& folder, const QString& key) {
    return folder + QLatin1Char('/') + key + QLatin1String(".socket");
}

bool SingleInstanceGuard::TryBecomePrimary() {
    const std::string keyText = key_.toStdString();
    const QString folder = PrivateFolder();
    if (folder.isEmpty()) {
        spdlog::warn("Could not create single-instance lock for '{}': {}", keyText,
                     "no folder of this user's own for it");
        return true;
    }
    const QString serverPath = ServerPath(folder, key_);

    Release();
    // A lock held through an open file: the system lets go of it when the holder ends, so what a
    // crashed instance leaves behind never stands in the way.
    const int descriptor = ::open(QFile::encodeName(LockFilePath(folder, key_)).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        spdlog::warn("Could not create single-instance lock for '{}': {}", keyText,
                     LastErrorText().toStdString());
        return true;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(descriptor);
        if (lockError != EWOULDBLOCK) {
            errno = lockError;
            spdlog::warn("Could not create single-instance lock for '{}': {}", keyText,
                         LastErrorText().toStdString());
            return true;
        }
        QLocalSocket socket;
        socket.connectToServer(serverPath, QIODevice::ReadWrite);
        if (socket.waitForConnected(kHandOverTimeoutMs)) {
            socket.write(kActivateMessage);
            socket.waitForBytesWritten(kHandOverTimeoutMs);
            socket.disconnectFromServer();
        }
        spdlog::info("Another instance of '{}' is already running", keyText);
        return false;
    }

    lockDescriptor_ = descriptor;
    gClaimingGuard = this;
    // A socket left by an instance that crashed: the lock says nobody listens on it any more.
    QLocalServer::removeServer(serverPath);
    server_ = new QLocalServer(this);
    // Only processes of the same user may ask this instance to come forward.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverPath)) {
        spdlog::warn("Could not start single-instance server for '{}': {}", keyText,
                     server_->errorString().toStdString());
        delete server_;
        server_ = nullptr;
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::OnNewConnection);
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
