#pragma once

#include "Platform/platformintegration.h"

namespace tavero::orv::platform {

// The real thing: AppKit through the Objective-C runtime, the accessibility check of
// ApplicationServices and the screen-capture functions of CoreGraphics looked up at run time.
// Every object or function that is missing ends the operation quietly with its negative result.
class MacOsPlatformIntegration : public PlatformIntegration {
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
