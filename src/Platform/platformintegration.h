#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tavero::orv::platform {

// How the application appears among the running applications (values as the platform defines them).
enum class ActivationPolicy {
    Regular = 0,    // Dock icon and menu bar
    Accessory = 1,  // menu-bar tray only, no Dock icon
};

// The screen-capture functions of the graphics framework, loaded for as long as this object lives.
// A function the framework does not provide yields std::nullopt.
class ScreenCaptureFunctions {
public:
    virtual ~ScreenCaptureFunctions() = default;

    // Whether screen capture is allowed, without asking the user.
    virtual std::optional<bool> Preflight() = 0;
    // Whether screen capture is allowed; shows the system prompt when it is not.
    virtual std::optional<bool> Request() = 0;
};

// The operating-system calls the platform services need. The macOS implementation talks to the
// system frameworks; elsewhere a host implementation stands in so the program builds, runs and can
// be tested. Everything is called on the user-interface thread.
class PlatformIntegration {
public:
    virtual ~PlatformIntegration() = default;

    // Whether the process is trusted for accessibility; with `prompt` the system asks the user
    // when it is not. False when the question cannot be asked.
    virtual bool IsAccessibilityTrusted(bool prompt) = 0;

    // Null when the graphics framework cannot be loaded.
    virtual std::unique_ptr<ScreenCaptureFunctions> LoadScreenCaptureFunctions() = 0;

    // Delivers a user notification; true when a notification was created and handed to a
    // notification centre (the system may still hold it back).
    virtual bool DeliverUserNotification(const QString& title, const QString& informativeText) = 0;

    virtual void SetActivationPolicy(ActivationPolicy policy) = 0;

    // Brings the application and its windows in front of the other applications.
    virtual void ActivateApplication() = 0;

    // Calls `handler` on the user-interface thread when the user's session is about to end (log
    // out, restart, shut down), before the system asks the application to quit. A later call
    // replaces the handler; an empty one stops the calls.
    virtual void SetSessionEndingHandler(std::function<void()> handler) = 0;

    // Disables the Quit item of the native application menu and removes its key equivalent.
    virtual void DisableApplicationMenuQuitItem() = 0;

    // Opens a URL with the system's handler (System Settings deep links among others).
    virtual bool OpenUrl(const QUrl& url) = 0;

    // Starts a process that outlives this one, in the current working directory.
    virtual bool StartDetachedProcess(const QString& program, const QStringList& arguments) = 0;
};

// The implementation in use: the native one unless another was installed.
PlatformIntegration& CurrentPlatform();

// Installs `platform` (not owned; it must outlive its use) as the implementation in use, or
// restores the native one when null. Tests install a fake they steer.
void SetCurrentPlatform(PlatformIntegration* platform);

// The native implementation of the platform the program was built for.
std::unique_ptr<PlatformIntegration> CreateNativePlatform();

}  // namespace tavero::orv::platform
