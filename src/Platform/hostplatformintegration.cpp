#include "Platform/hostplatformintegration.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

namespace tavero::orv::platform {

namespace {

class HostScreenCaptureFunctions : public ScreenCaptureFunctions {
public:
    std::optional<bool> Preflight() override { return true; }
    std::optional<bool> Request() override { return true; }
};

}  // namespace

bool HostPlatformIntegration::IsAccessibilityTrusted(bool) {
    return true;
}

std::unique_ptr<ScreenCaptureFunctions> HostPlatformIntegration::LoadScreenCaptureFunctions() {
    return std::make_unique<HostScreenCaptureFunctions>();
}

bool HostPlatformIntegration::DeliverUserNotification(const QString&, const QString&) {
    return true;
}

void HostPlatformIntegration::SetActivationPolicy(ActivationPolicy) {}

void HostPlatformIntegration::ActivateApplication() {
    if (QGuiApplication::instance() == nullptr) {
        return;
    }
    // Raise every visible top-level window. The window that has the focus keeps it, as the key
    // window does when an application comes forward; without one a main window (nobody's
    // transient child) takes it.
    QWindow* focusWindow = QGuiApplication::focusWindow();
    QWindow* target = focusWindow != nullptr && focusWindow->isVisible() ? focusWindow : nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->type() == Qt::Popup || window->type() == Qt::ToolTip) {
            continue;
        }
        window->raise();
        if (target == nullptr && window->transientParent() == nullptr) {
            target = window;
        }
    }
    if (target != nullptr) {
        target->requestActivate();
    }
}

// Desktop sessions here end their programs with SIGTERM, which terminationsignals.h turns into an
// orderly exit that the quit blocker never sees: there is nothing to announce.
void HostPlatformIntegration::SetSessionEndingHandler(std::function<void()>) {}

void HostPlatformIntegration::DisableApplicationMenuQuitItem() {}

bool HostPlatformIntegration::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool HostPlatformIntegration::StartDetachedProcess(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

std::unique_ptr<PlatformIntegration> CreateNativePlatform() {
    return std::make_unique<HostPlatformIntegration>();
}

}  // namespace tavero::orv::platform
