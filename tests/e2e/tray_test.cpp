// The program as a person sees it on a desktop with a system tray: at start only the tray icon;
// a click on it brings up the main window on the About page with the agent's version; the header
// badge follows the agent's state; a right click opens the tray menu; the two confirmation windows
// are answered with the mouse and the agent receives the answers. Screenshots of every step are
// kept under the build tree (the path is printed).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "childprocess.h"
#include "desktoptest.h"
#include "fakes/waitfor.h"
#include "screenpixels.h"
#include "x11desktop.h"

namespace {

const QColor kText(0x83, 0x95, 0xA7);
constexpr int kTextTolerance = 40;
constexpr int kLineTolerance = 8;

// Regions of the main window, from its forms: the header strip lies under the menu bar (about
// 21 pixels) and is 28 pixels high, the About page under it; the bands are generous in height so
// that a slightly taller menu bar does not move the labels out of them.
const QRect kBadgeRegion(660, 0, 155, 80);            // "StateLabel" at 670, 0, 134 x 26 in the header
const QRect kAppNameRegion(210, 250, 420, 55);        // "AppNameLabel" at 210, 215, 420 x 40 in the page
const QRect kVersionNumberRegion(418, 300, 222, 50);  // "VersionNumberLabel" at 420, 255, 200 x 30
constexpr int kVersionNumberLeft = 420;

class TrayTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const char* tool : {"xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << "xdotool and ImageMagick are needed (scripts/setup-deps installs them)";
            }
        }
        artefacts_ = ArtefactFolder();
    }
};

std::string Describe(const XWindow& window) {
    const QRect& g = window.geometry;
    return QStringLiteral("%1 %2x%3+%4+%5")
        .arg(window.id)
        .arg(g.width())
        .arg(g.height())
        .arg(g.x())
        .arg(g.y())
        .toStdString();
}

TEST_F(TrayTest, StartsInTheTrayOpensTheAboutPageFollowsTheStateAndOffersTheTrayMenu) {
    const auto icon = StartProgram();
    ASSERT_TRUE(icon) << (program_ ? program_->Output().toStdString() : std::string());

    // Hidden at start: the icon is embedded in the tray, and no window of the program is mapped.
    for (const XWindow& window : desktop_->VisibleWindows(kWindowClass, true)) {
        ADD_FAILURE() << "window mapped at start: " << Describe(window);
    }
    ASSERT_TRUE(WaitForScreen(QStringLiteral("01-tray-icon"), [&](const QImage& image) {
        // The logo is drawn in the accent colour.
        return ScreenPixels(image, icon->geometry).Count(kAccent, kTextTolerance) > 20;
    }));

    ASSERT_EQ(Simulator(QStringLiteral("version 12.34.5678-e2e")), QStringLiteral("ok"));
    ASSERT_TRUE(program_->WaitOutput(QStringLiteral("TypeCode: 1700, Response: 12.34.5678-e2e"), kBoundMs));

    // A left click on the icon brings the main window up on the About page.
    desktop_->Click(icon->geometry.center(), 1);
    const auto main =
        WaitForWindow(true, [](const XWindow& window) { return window.geometry.size() == kMainWindowSize; });
    ASSERT_TRUE(main) << program_->Output().toStdString();
    EXPECT_TRUE(program_->WaitOutput(QStringLiteral("Main window shown on page: About"), kBoundMs));
    const QPoint origin = main->geometry.topLeft();

    // The name is drawn in the text colour, the version number in the accent colour; the number's
    // width follows the text the agent pushed.
    int longVersionRight = 0;
    EXPECT_TRUE(WaitForScreen(
        QStringLiteral("02-about-long-version"),
        [&](const QImage& image) {
            const QRect number =
                ScreenPixels(image, kVersionNumberRegion.translated(origin)).Bounds(kAccent, kTextTolerance);
            longVersionRight = number.isNull() ? 0 : number.right() - origin.x();
            return ScreenPixels(image, kAppNameRegion.translated(origin)).Count(kText, kTextTolerance) >
                       100 &&
                   longVersionRight > kVersionNumberLeft + 100;
        }))
        << "version number right edge at " << longVersionRight;

    ASSERT_EQ(Simulator(QStringLiteral("version 1")), QStringLiteral("ok"));
    int shortVersionRight = 0;
    EXPECT_TRUE(WaitForScreen(
        QStringLiteral("03-about-short-version"),
        [&](const QImage& image) {
            const QRect number =
                ScreenPixels(image, kVersionNumberRegion.translated(origin)).Bounds(kAccent, kTextTolerance);
            shortVersionRight = number.isNull() ? 0 : number.right() - origin.x();
            return !number.isNull() && shortVersionRight < kVersionNumberLeft + 30;
        }))
        << "version number right edge at " << shortVersionRight;

    // The badge takes the state's colour for its border and text, and drops the previous one.
    struct Badge {
        int state;
        QColor colour;
        const char* name;
    };
    const Badge badges[] = {
        {1, QColor(0x3E, 0xD8, 0xAF), "online"},
        {0, QColor(0xB3, 0xB3, 0xB3), "offline"},
        {4, QColor(0xFF, 0xA3, 0x66), "no-support-group"},
        {-1, QColor(0xEB, 0x59, 0x76), "no-service"},
    };
    QColor previous(0xEB, 0x59, 0x76);  // "NO SERVICE" until the first state message
    int step = 4;
    for (const Badge& badge : badges) {
        SCOPED_TRACE(badge.name);
        ASSERT_EQ(Simulator(QStringLiteral("state %1").arg(badge.state)), QStringLiteral("ok"));
        ASSERT_TRUE(
            program_->WaitOutput(QStringLiteral("TypeCode: 1100, Response: %1").arg(badge.state), kBoundMs));
        const QString name =
            QStringLiteral("%1-badge-%2").arg(step++, 2, 10, QLatin1Char('0')).arg(QLatin1String(badge.name));
        int now = 0;
        int before = 0;
        EXPECT_TRUE(WaitForScreen(name,
                                  [&](const QImage& image) {
                                      const ScreenPixels header(image, kBadgeRegion.translated(origin));
                                      now = header.Count(badge.colour, kLineTolerance);
                                      before = header.Count(previous, kLineTolerance);
                                      return now > 200 && before < 10;
                                  }))
            << "pixels of the new colour " << now << ", of the previous one " << before;
        previous = badge.colour;
    }

    // A right click on the icon pops the tray menu up at the pointer.
    const QPoint iconCentre = icon->geometry.center();
    desktop_->Click(iconCentre, 3);
    const auto menu = WaitForWindow(true, [&](const XWindow& window) { return window.id != main->id; });
    ASSERT_TRUE(menu) << [&] {
        std::string windows;
        for (const XWindow& window : desktop_->VisibleWindows(kWindowClass, false)) {
            windows += Describe(window) + "\n";
        }
        desktop_->Screenshot(artefacts_ + QStringLiteral("/08-tray-menu-missing.png"));
        return windows + program_->Output().right(3000).toStdString();
    }();
    const QRect near = menu->geometry.adjusted(-40, -40, 40, 40);
    EXPECT_TRUE(near.contains(iconCentre)) << Describe(*menu);
    // Styled like the main window's menu: its entries in the text colour on the menu background,
    // no black text of the platform's plain menu.
    EXPECT_TRUE(WaitForScreen(QStringLiteral("08-tray-menu"), [&](const QImage& image) {
        const ScreenPixels pixels(image, menu->geometry);
        return pixels.Count(QColor(0xF5, 0xF7, 0xF7), kLineTolerance) > 200 &&
               !pixels.Bounds(kText, kLineTolerance).isNull() &&
               pixels.Bounds(Qt::black, kTextTolerance).isNull();
    }));
    desktop_->Keys({QStringLiteral("Escape")});
    EXPECT_TRUE(WaitUntilGone(*menu));
}

TEST_F(TrayTest, ConfirmationWindowsAnsweredWithTheMouseSendTheAnswersToTheAgent) {
    ASSERT_TRUE(StartProgram()) << (program_ ? program_->Output().toStdString() : std::string());

    // OK and "Now" have accent-coloured borders, CANCEL and "Later" grey ones (the text colour).
    struct Question {
        QString push;
        bool accept;
        const char* name;
    };
    const Question questions[] = {
        {QStringLiteral("confirm 42 \"Ana Lima\" ana@example.test 555"), true, "confirm-user-ok"},
        {QStringLiteral("confirm 43 \"Bruno Costa\""), false, "confirm-user-cancel"},
        {QStringLiteral("update"), true, "confirm-update-now"},
        {QStringLiteral("update"), false, "confirm-update-later"},
    };
    for (const Question& question : questions) {
        SCOPED_TRACE(question.name);
        ASSERT_TRUE(Simulator(question.push).startsWith(QLatin1String("ok")));
        const auto dialog =
            WaitForWindow(true, [](const XWindow& window) { return window.geometry.width() == 400; });
        ASSERT_TRUE(dialog) << program_->Output().toStdString();
        // The buttons are the only things drawn in the lowest third of the window.
        const QRect& g = dialog->geometry;
        const QRect buttonRow(g.left(), g.top() + g.height() * 2 / 3, g.width(),
                              g.height() - g.height() * 2 / 3);
        QRect button;
        ASSERT_TRUE(WaitForScreen(QString::fromLatin1(question.name), [&](const QImage& image) {
            button = ScreenPixels(image, buttonRow).Bounds(question.accept ? kAccent : kText, kLineTolerance);
            return button.width() >= 60 && button.width() <= 160 && button.height() >= 20;
        })) << Describe(*dialog);
        desktop_->Click(button.center(), 1);
        ASSERT_TRUE(WaitUntilGone(*dialog)) << program_->Output().toStdString();
    }

    EXPECT_EQ(Simulator(QStringLiteral("answers")),
              QStringLiteral(
                  R"(ok [{"Identifier":"42","IsConfirmed":true},{"Identifier":"43","IsConfirmed":false},)"
                  R"({"AcceptedUpdate":true},{"AcceptedUpdate":false}])"));
}

}  // namespace
