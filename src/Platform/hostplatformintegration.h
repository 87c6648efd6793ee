#pragma once

#include "Platform/platformintegration.h"

namespace tavero::orv::platform {

// Stands in for macOS on other systems. They know no per-application privacy permissions, Dock or
// native application menu: every permission counts as granted, so the permissions guidance stays
// quiet, and the Dock and menu operations do nothing. Activation goes through the toolkit.
class HostPlatformIntegration : public PlatformIntegration {
public:
    bool IsAccessibilityTrusted(bool prompt) override;
    std::unique_ptr<ScreenCaptureFunctions> LoadScreenCaptureFunctions() override;
    bool DeliverUserNotification(const QString& title, const QString& informativeText) override;
    void SetActivationPolicy(ActivationPolicy policy) override;
    void ActivateApplication() override;
    void SetSessionEndingHandler(std::function<void()> handler) override;
    void DisableApplicationMenuQuitItem() override;
    bool OpenUrl(const QUrl& url) override;
    bool StartDetachedProcess(const QString& program, const QStringList& arguments) override;
};

}  // namespace tavero::orv::platform
