// Tray hosts that come and go, as on a desktop at login: the program waits a moment for a tray
// host that starts after it, takes one that comes later, and when the host goes away the main
// window comes up and closing it ends the program (nothing else could bring it back); with a
// host again, closing the window only hides it. Under a window manager (openbox), whose close
// button is what the user presses.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/waitfor.h"
#include "x11desktop.h"

namespace {

class TrayHostTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"openbox", "xdotool", "wmctrl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << "openbox, xdotool and wmctrl are needed (scripts/setup-deps installs them)";
            }
        }
        windowManager_ = std::make_unique<ChildProcess>(
            QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")}, environment_);
        ASSERT_TRUE(WaitFor([&] { return desktop_->SelectionOwned(QStringLiteral("WM_S0")); }, kBoundMs));
        // The fixture's tray host is ended: each case starts its own when it wants one.
        ASSERT_TRUE(StopTray());
    }

    void StartProgramWithoutTray() {
        QProcessEnvironment environment = environment_;
        environment.insert(QStringLiteral("SPDLOG_LEVEL"), QStringLiteral("debug"));
        program_ = std::make_unique<ChildProcess>(QStringLiteral(ORV_PROGRAM), QStringList{}, environment);
    }

    // The tray icon (embedded in the tray host; the window manager frames the main window, so
    // neither is a direct child of the root window).
    std::optional<XWindow> WaitForIcon() {
        return WaitForWindow(false, [](const XWindow& window) {
            return window.geometry.width() >= 16 && window.geometry.width() <= 64 &&
                   window.geometry.height() >= 16 && window.geometry.height() <= 64;
        });
    }

    std::optional<XWindow> WaitForMainWindow() {
        return WaitForWindow(false,
                             [](const XWindow& window) { return window.geometry.size() == kMainWindowSize; });
    }

    bool WaitUntilHidden(const XWindow& window) {
        return WaitFor(
            [&] {
                const auto windows = desktop_->VisibleWindows(kWindowClass, false);
                return std::none_of(windows.begin(), windows.end(),
                                    [&](const XWindow& other) { return other.id == window.id; });
            },
            kBoundMs);
    }

    std::unique_ptr<ChildProcess> windowManager_;
};

TEST_F(TrayHostTest, TrayHostStartedAfterTheProgramComesAndGoesAndTheWindowFollows) {
    StartProgramWithoutTray();
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("No system tray yet: waiting up to"), kBoundMs))
        << program_->Output().toStdString();
    // The tray host comes a moment after the program, as at many logins.
    ASSERT_TRUE(StartTray());
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("System tray found after"), kBoundMs))
        << program_->Output().toStdString();
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("Main window built"), kBoundMs));
    EXPECT_FALSE(program_->Output().contains(QStringLiteral("No system tray: showing the main window")));
    // On X11 the toolkit reports tray hosts that come and go; polling is only the fallback.
    EXPECT_TRUE(
        program_->WaitOutput(QStringLiteral("Following the platform's reports of tray hosts"), kBoundMs));
    const auto icon = WaitForIcon();
    ASSERT_TRUE(icon) << program_->Output().toStdString();

    // With the tray: opened from the icon, closed to the tray.
    desktop_->Click(icon->geometry.center(), 1);
    auto main = WaitForMainWindow();
    ASSERT_TRUE(main) << program_->Output().toStdString();
    desktop_->Close(main->id);
    ASSERT_TRUE(WaitUntilHidden(*main)) << program_->Output().toStdString();
    EXPECT_EQ(program_->Process().state(), QProcess::Running);

    // The host goes away: the window comes up by itself, since the icon is gone with the tray.
    ASSERT_TRUE(StopTray());
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("System tray gone: showing the main window"), kBoundMs))
        << program_->Output().toStdString();
    main = WaitForMainWindow();
    ASSERT_TRUE(main) << program_->Output().toStdString();

    // It comes back: the icon is in the tray again and closing the window hides it again.
    ASSERT_TRUE(StartTray());
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("System tray available"), kBoundMs))
        << program_->Output().toStdString();
    ASSERT_TRUE(WaitForIcon()) << program_->Output().toStdString();
    desktop_->Close(main->id);
    ASSERT_TRUE(WaitUntilHidden(*main)) << program_->Output().toStdString();
    EXPECT_EQ(program_->Process().state(), QProcess::Running);

    // Without a host once more, closing the window ends the program.
    ASSERT_TRUE(StopTray());
    main = WaitForMainWindow();
    ASSERT_TRUE(main) << program_->Output().toStdString();
    desktop_->Close(main->id);
    ASSERT_TRUE(program_->Process().waitForFinished(kBoundMs)) << program_->Output().toStdString();
    EXPECT_EQ(program_->Process().exitCode(), 0);
    EXPECT_TRUE(
        program_->Output().contains(QStringLiteral("Main window closed without a system tray: quitting")));
}

}  // namespace
