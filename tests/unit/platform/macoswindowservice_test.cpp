/*
 * Checks that window service calls reach the platform layer, and how the host implementation of
 * that layer handles focus and permissions. The first two tests create a fake platform, call the
 * static service and read what the fake recorded. The others use the host integration directly,
 * two of them with real windows, where focus changes arrive through events and have to be waited
 * for.
 */
#include "Services/macoswindowservice.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>

#include "Platform/hostplatformintegration.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/waitfor.h"

using tavero::orv::platform::ActivationPolicy;
using tavero::orv::services::MacOsWindowService;

namespace {

TEST(MacOsWindowServiceTest, DockVisibilitySwitchesBetweenRegularAndAccessoryPolicy) {
    FakePlatformIntegration platform;
    MacOsWindowService::ShowInDock(true);
    MacOsWindowService::ShowInDock(false);
    EXPECT_EQ(platform.policies,
              (std::vector<ActivationPolicy>{ActivationPolicy::Regular, ActivationPolicy::Accessory}));
    // Pins the numeric values, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(ActivationPolicy::Regular), 0);
    EXPECT_EQ(static_cast<int>(ActivationPolicy::Accessory), 1);
}

TEST(MacOsWindowServiceTest, ActivationBringsTheApplicationForward) {
    FakePlatformIntegration platform;
    MacOsWindowService::ActivateApplication();
    EXPECT_EQ(platform.activations, 1);
    EXPECT_TRUE(platform.policies.empty());
}

TEST(HostPlatformIntegrationTest, ActivationMovesTheFocusFromAHiddenWindowToAVisibleOne) {
    tavero::orv::platform::HostPlatformIntegration host;
    QWindow main;
    main.show();
    QWindow gone;
    gone.show();
    gone.requestActivate();
    // The window that gets hidden must hold the focus first, otherwise the last check could pass
    // without ActivateApplication moving anything.
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == &gone; }));
    gone.hide();

    host.ActivateApplication();
    EXPECT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == &main; }));
}

TEST(HostPlatformIntegrationTest, ActivationKeepsTheFocusOfAVisibleWindow) {
    tavero::orv::platform::HostPlatformIntegration host;
    QWindow main;
    main.show();
    QWindow dialog;
    dialog.setTransientParent(&main);
    dialog.show();
    dialog.requestActivate();
    ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == &dialog; }));

    host.ActivateApplication();
    // Pending events are processed before the check, because an unwanted focus change may show up
    // only with them.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), &dialog);
}

TEST(HostPlatformIntegrationTest, ReportsEveryPermissionAsGranted) {
    tavero::orv::platform::HostPlatformIntegration host;
    EXPECT_TRUE(host.IsAccessibilityTrusted(true));
    auto functions = host.LoadScreenCaptureFunctions();
    ASSERT_NE(functions, nullptr);
    // Preflight returns an optional, so the check demands a definite true, not just a present
    // value.
    EXPECT_EQ(functions->Preflight(), std::optional<bool>(true));
    EXPECT_TRUE(host.DeliverUserNotification(QStringLiteral("title"), QStringLiteral("text")));
}

}  // namespace
