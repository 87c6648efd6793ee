/*
 * Resolves the daemon's path, checks that the file exists and hands it to the platform layer to
 * start detached. Both failures are logged and reported as false.
 */
#include "Services/rfbdaemonservice.h"

#include <spdlog/spdlog.h>
#include <QFile>
#include <QStringList>
#include <mutex>

#include "Platform/platformintegration.h"

namespace tavero::orv::services {

namespace {

// Guards gDaemonPath, which the getter copies out under the lock.
std::mutex gPathMutex;
QString gDaemonPath;  // empty: the installed location

}  // namespace

QString RfbDaemonService::DaemonExecutablePath() {
    std::lock_guard lock(gPathMutex);
    return gDaemonPath.isEmpty() ? QString::fromUtf8(kDefaultDaemonExecutablePath) : gDaemonPath;
}

void RfbDaemonService::SetDaemonExecutablePath(const QString& path) {
    std::lock_guard lock(gPathMutex);
    gDaemonPath = path;
}

bool RfbDaemonService::StartLynRfbDaemon() {
    // Taken once, so that the check, the start and the log lines agree even if another path is set
    // meanwhile. The lock is already released here and is not held during the start.
    const QString path = DaemonExecutablePath();
    const std::string pathText = path.toStdString();
    if (!QFile::exists(path)) {
        spdlog::error("Cannot start lynrfb daemon. File '{}' does not exist", pathText);
        return false;
    }
    const QStringList arguments{QString::fromLatin1(kDaemonArgument)};
    if (!platform::CurrentPlatform().StartDetachedProcess(path, arguments)) {
        spdlog::error("Failed to start '{}' with --daemon", pathText);
        return false;
    }
    spdlog::info("Started '{}' with args [{}]", pathText, arguments.join(QLatin1Char(' ')).toStdString());
    return true;
}

}  // namespace tavero::orv::services
