/*
 * Lets a test play the operating system for code that goes through the platform interface.
 * Constructing the object makes it the current platform; calls then append to lists or raise
 * counters, and those that return something answer from fields the test can change at any time.
 * Screen capture takes two steps: a loader hands out a separate object, which reads its answers
 * from, and counts its calls in, the fake that made it. Session end runs the other way, with the
 * test triggering a handler that the code registered earlier.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/platformintegration.h"

// A platform the test steers: answers come from the public fields, calls are recorded. Installed
// for as long as the object lives (FakePlatformIntegration::Scope).
class FakePlatformIntegration : public tavero::orv::platform::PlatformIntegration {
public:
    using ActivationPolicy = tavero::orv::platform::ActivationPolicy;

    // Answers.
    bool accessibilityTrusted = true;
    bool graphicsLibraryLoads = true;
    std::optional<bool> preflightResult = true;  // nullopt: the function is missing
    std::optional<bool> requestResult = true;
    bool notificationDelivered = true;
    bool openUrlSucceeds = true;
    bool startDetachedSucceeds = true;

    // Calls.
    std::vector<bool> accessibilityPrompts;
    // Counts only calls that gave an answer: with preflightResult at nullopt, Preflight() returns
    // before the increment.
    int preflightCalls = 0;
    int requestCalls = 0;
    int librariesLoaded = 0;
    // Raised when a loaded Functions object is destroyed, so it equals librariesLoaded once all of
    // them have been released.
    int librariesUnloaded = 0;
    std::vector<std::pair<QString, QString>> notifications;  // title, informative text
    std::vector<ActivationPolicy> policies;
    int activations = 0;
    int quitItemDisables = 0;
    std::function<void()> sessionEndingHandler;
    std::function<void()> onActivate;  // runs inside each activation
    std::vector<QUrl> openedUrls;
    std::vector<std::pair<QString, QStringList>> startedProcesses;

    FakePlatformIntegration() { tavero::orv::platform::SetCurrentPlatform(this); }
    // Leaves no current platform instead of putting back an earlier one, so lifetimes of two fakes
    // should not overlap.
    ~FakePlatformIntegration() override { tavero::orv::platform::SetCurrentPlatform(nullptr); }
    FakePlatformIntegration(const FakePlatformIntegration&) = delete;
    FakePlatformIntegration& operator=(const FakePlatformIntegration&) = delete;

    bool IsAccessibilityTrusted(bool prompt) override {
        accessibilityPrompts.push_back(prompt);
        return accessibilityTrusted;
    }

    std::unique_ptr<tavero::orv::platform::ScreenCaptureFunctions> LoadScreenCaptureFunctions() override {
        if (!graphicsLibraryLoads) {
            return nullptr;
        }
        // Reached only on success: two loads with graphicsLibraryLoads false and one with it true
        // leave the count at 1.
        ++librariesLoaded;
        return std::make_unique<Functions>(*this);
    }

    bool DeliverUserNotification(const QString& title, const QString& informativeText) override {
        notifications.emplace_back(title, informativeText);
        return notificationDelivered;
    }

    void SetActivationPolicy(ActivationPolicy policy) override { policies.push_back(policy); }
    void ActivateApplication() override {
        ++activations;
        // Calling an empty std::function throws, hence the check. The counter is already raised
        // here, so the hook sees 1 during the first activation.
        if (onActivate) {
            onActivate();
        }
    }
    void SetSessionEndingHandler(std::function<void()> handler) override {
        sessionEndingHandler = std::move(handler);
    }

    // What the system does when the user logs out, restarts or shuts down.
    void EndSession() {
        // Does nothing until a handler has been set, or after an empty one replaced it.
        if (sessionEndingHandler) {
            sessionEndingHandler();
        }
    }
    void DisableApplicationMenuQuitItem() override { ++quitItemDisables; }

    bool OpenUrl(const QUrl& url) override {
        openedUrls.push_back(url);
        return openUrlSucceeds;
    }

    bool StartDetachedProcess(const QString& program, const QStringList& arguments) override {
        startedProcesses.emplace_back(program, arguments);
        return startDetachedSucceeds;
    }

private:
    class Functions : public tavero::orv::platform::ScreenCaptureFunctions {
    public:
        explicit Functions(FakePlatformIntegration& owner) : owner_(owner) {}
        ~Functions() override { ++owner_.librariesUnloaded; }
        std::optional<bool> Preflight() override {
            if (!owner_.preflightResult) {
                return std::nullopt;
            }
            ++owner_.preflightCalls;
            return owner_.preflightResult;
        }
        std::optional<bool> Request() override {
            if (!owner_.requestResult) {
                return std::nullopt;
            }
            ++owner_.requestCalls;
            return owner_.requestResult;
        }

    private:
        // A reference, not a copy: answers changed after loading still take effect, and the fake
        // must outlive this object, whose destructor writes to it.
        FakePlatformIntegration& owner_;
    };
};
