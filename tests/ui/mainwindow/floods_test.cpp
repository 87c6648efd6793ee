// An agent that floods the user hub: thousands of unreadable session requests or notifications
// leave one dialog and one balloon at a time, and nothing piles up on the UI thread. What they
// cost in time and memory is measured by bench/floodbench.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Services/agentsession.h"
#include "Views/appmessagedialog.h"
#include "Views/noticedialogs.h"
#include "Views/notificationthrottle.h"
#include "Views/orvmainwindow.h"
#include "agentsimulator.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"
#include "fakes/qstringprinter.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::services::AgentSession;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

// The literal counts in this file follow from this number. Of 10000 unreadable requests the first
// opens the dialog and 9999 are counted as repeats. Of 10000 notifications the first and the
// newest are shown and the 9998 between them are replaced. A change here needs the texts "9999
// more", "9998 earlier ones" and "N-10000" changed with it.
constexpr int kFlood = 10000;
const QString kUnreadableKey = QStringLiteral("ErrorInvalidConfirmationMessage");

// A dialog without the label gives an empty string, so the comparison that follows fails with a
// readable message instead of a crash.
QString LabelText(const QWidget* dialog) {
    const auto* label = dialog->findChild<QLabel*>(QStringLiteral("AppMessageLabel"));
    return label != nullptr ? label->text() : QString();
}

// topLevelWidgets() returns a list of its own, so dialogs that close during the loop do not
// disturb it. Hidden dialogs are passed over, since accepting one again could run its closing work
// twice.
void CloseEveryNotice() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<AppMessageDialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            dialog->accept();
        }
    }
    // Work that was posted while the dialogs closed runs here, before the caller looks at the
    // result.
    QApplication::processEvents();
}

// Counts what the user would see. A dialog that is closed but not yet deleted is still a top-level
// widget, hence the visibility test.
int VisibleMessageDialogs() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<AppMessageDialog*>(widget) != nullptr && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

// Puts the English texts in force for one scope. The destructor takes them out again, because
// other tests compare with bare keys, which show when no translator is installed. The application
// keeps the address of translator_, so the object must not be copied.
class EnglishCatalogue {
public:
    EnglishCatalogue() {
        // EXPECT and not ASSERT: a fatal assertion returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(translator_.load(QStringLiteral(":/i18n/tavero_en.qm")));
        QCoreApplication::installTranslator(&translator_);
    }
    ~EnglishCatalogue() { QCoreApplication::removeTranslator(&translator_); }
    EnglishCatalogue(const EnglishCatalogue&) = delete;
    EnglishCatalogue& operator=(const EnglishCatalogue&) = delete;

private:
    QTranslator translator_;
};

// ---- One dialog per kind ----

TEST(NoticeDialogs, RepeatsWhileOpenAreCountedInTheOneDialog) {
    EnglishCatalogue english;
    LogCapture log;
    int closed = 0;
    for (int i = 0; i < kFlood; ++i) {
        NoticeDialogs::Show(kUnreadableKey, nullptr, [&closed] { ++closed; });
    }
    // Nothing waited for the user: every call returned with the dialog up.
    EXPECT_EQ(VisibleMessageDialogs(), 1);
    EXPECT_EQ(NoticeDialogs::OpenCount(), 1);
    // The call that opened the dialog is no repeat: 10000 calls give 9999.
    EXPECT_EQ(NoticeDialogs::Repeats(kUnreadableKey), kFlood - 1);
    AppMessageDialog* dialog = NoticeDialogs::Find(kUnreadableKey);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    // The count shows once the event loop turns.
    ASSERT_TRUE(WaitFor([&] { return LabelText(dialog).contains(QStringLiteral("and 9999 more")); }));
    EXPECT_EQ(LabelText(dialog),
              QStringLiteral("The support session request could not be read\nand 9999 more"));

    // Another kind has a dialog of its own.
    NoticeDialogs::Show(QStringLiteral("ErrorAuthorizationConnection"), nullptr);
    // This notice was given no callback, so the count in closed still belongs to the first key
    // alone.
    EXPECT_EQ(VisibleMessageDialogs(), 2);

    // The pointer must not be used after this line: once Find no longer knows the key, the dialog
    // may be deleted.
    dialog->accept();
    ASSERT_TRUE(WaitFor([&] { return NoticeDialogs::Find(kUnreadableKey) == nullptr; }));
    EXPECT_EQ(closed, kFlood) << "every caller hears once that its notice was read";
    // One summary line stands for the whole flood; a line for each repeat would make the count
    // larger than 1.
    EXPECT_EQ(log.Count("info Notice \"ErrorInvalidConfirmationMessage\" came 9999 more times while it was "
                        "shown"),
              1);
    CloseEveryNotice();

    // After it was closed, the next one opens a dialog again, without a count.
    NoticeDialogs::Show(kUnreadableKey, nullptr);
    ASSERT_NE(NoticeDialogs::Find(kUnreadableKey), nullptr);
    EXPECT_EQ(LabelText(NoticeDialogs::Find(kUnreadableKey)),
              QStringLiteral("The support session request could not be read"));
    CloseEveryNotice();
    EXPECT_EQ(NoticeDialogs::OpenCount(), 0);
}

// Here nobody accepts the dialog; it is destroyed as a child of parent. Both callbacks, that of
// the opening call and that of the repeat, must have run by the end of the block, without a turn
// of the event loop. The counter is declared outside the block so that it outlives them.
TEST(NoticeDialogs, ADialogTakenWithItsParentStillReportsItsNoticesGone) {
    int closed = 0;
    {
        QWidget parent;
        NoticeDialogs::Show(QStringLiteral("SomeKey"), &parent, [&closed] { ++closed; });
        NoticeDialogs::Show(QStringLiteral("SomeKey"), &parent, [&closed] { ++closed; });
        EXPECT_EQ(closed, 0);
    }
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(NoticeDialogs::Find(QStringLiteral("SomeKey")), nullptr);
}

// ---- Notifications: the newest, at most one per interval ----

TEST(NotificationThrottle, FirstShowsAtOnceAndTheNewestWhenTheIntervalEnds) {
    LogCapture log;
    QStringList shown;
    NotificationThrottle throttle([&](const QString& message) { shown << message; }, 50ms, nullptr);
    for (int i = 1; i <= kFlood; ++i) {
        throttle.Offer(QStringLiteral("N-%1").arg(i));
    }
    EXPECT_EQ(shown, QStringList({"N-1"}));
    EXPECT_TRUE(throttle.HasPending());
    ASSERT_TRUE(WaitFor([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.back(), QStringLiteral("N-10000"));
    // N-1 was shown at once and N-10000 when the interval ended, so N-2 to N-9999 were replaced:
    // 9998 messages.
    EXPECT_EQ(log.Count("info Agent notification shown in place of 9998 earlier ones"), 1);

    // Within the next interval a single one waits for it too, and replaces nothing.
    throttle.Offer(QStringLiteral("late"));
    EXPECT_EQ(shown.size(), 2);
    ASSERT_TRUE(WaitFor([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown.back(), QStringLiteral("late"));
    // The text stops before the number, so a line with any count would match. The total stays 1
    // because "late" replaced nothing.
    EXPECT_EQ(log.Count("info Agent notification shown in place of"), 1);
}

// ---- The main window under a flood ----

class FloodWindow : public OrvMainWindow {
public:
    using OrvMainWindow::OrvMainWindow;
    QStringList balloons;

protected:
    void ShowTrayMessage(const QString&, const QString& text, QSystemTrayIcon::MessageIcon, int) override {
        balloons << text;
    }
};

// Holds a window connected to a simulated agent and counts the two flooded signals as they are
// delivered. The window is declared after the agent, the log and the platform fake, so it would be
// destroyed before them even without TearDown.
class FloodTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(agent_.Start(&error)) << error;
        window_ = std::make_unique<FloodWindow>(agent_.Port(), false, nullptr);
        // With the window as context object the counter goes up on the window's thread, and the
        // connection ends with the window.
        QObject::connect(window_->UserSession(), &AgentSession::NotificationReceived, window_.get(),
                         [this] { ++notifications_; });
        QObject::connect(window_->UserSession(), &AgentSession::ConfirmationRequested, window_.get(),
                         [this] { ++sessionRequests_; });
        // A version on the label proves that an answer has come through the connection, so the
        // flood starts on a working hub.
        const QString version = QString::fromStdString(agent_.Values().version);
        ASSERT_TRUE(WaitFor([&] {
            const auto* label = window_->findChild<QLabel*>(QStringLiteral("VersionNumberLabel"));
            return label != nullptr && label->text() == version;
        }));
    }
    void TearDown() override {
        // The notices go first, so that callbacks run by their closing still find the window
        // alive.
        CloseEveryNotice();
        window_.reset();
    }

    FakePlatformIntegration platform_;
    EnglishCatalogue english_;
    LogCapture log_;
    AgentSimulator agent_;
    ScopedAgentTimeouts timeouts_{5};
    std::unique_ptr<FloodWindow> window_;
    int notifications_ = 0;
    int sessionRequests_ = 0;
};

TEST_F(FloodTest, TenThousandUnreadableSessionRequestsLeaveOneDialog) {
    for (int i = 0; i < kFlood; ++i) {
        // Spaces and the exclamation mark are outside the Base64 alphabet, so decoding fails for
        // each request.
        agent_.Push(Hub::User, 1900, "not Base64 at all!");
    }
    ASSERT_TRUE(WaitFor([&] { return sessionRequests_ == kFlood; }, 60000));
    EXPECT_EQ(VisibleMessageDialogs(), 1);
    EXPECT_EQ(NoticeDialogs::Repeats(kUnreadableKey), kFlood - 1);
    ASSERT_TRUE(WaitFor([&] {
        return LabelText(NoticeDialogs::Find(kUnreadableKey)).endsWith(QStringLiteral("and 9999 more"));
    }));
    // The log, unlike the dialog, does not gather repeats: each request leaves its own line.
    EXPECT_EQ(log_.Count("info User confirmation decoding base64 error"), kFlood);
    // None of them opened the session question.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->objectName() == QStringLiteral("ConfirmUserWindow") && widget->isVisible());
    }
}

TEST_F(FloodTest, TenThousandNotificationsShowTheFirstAndThenTheNewest) {
    auto* throttle = window_->findChild<NotificationThrottle*>(QStringLiteral("NotificationThrottle"));
    ASSERT_NE(throttle, nullptr);
    EXPECT_EQ(throttle->Interval(), 2000ms);
    // Long enough for the whole flood to come within one interval, however slow this build is.
    throttle->SetInterval(600s);
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("TrayMenu"));
    ASSERT_NE(menu, nullptr);
    // Stays -1 if the menu does not open, which the check for at least 1 then reports.
    int deliveredWhenTheMenuOpened = -1;
    QObject::connect(menu, &QMenu::aboutToShow, [&] { deliveredWhenTheMenuOpened = notifications_; });

    for (int i = 1; i <= kFlood; ++i) {
        agent_.Push(Hub::User, 1901, "N-" + std::to_string(i));
    }
    // The user right-clicks the tray icon while the flood is being delivered.
    ASSERT_TRUE(WaitFor([&] { return notifications_ > 0; }));
    window_->OnTrayIconActived(QSystemTrayIcon::Context);
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    // The menu came up between two slices of the flood, not behind all of it.
    EXPECT_GE(deliveredWhenTheMenuOpened, 1);
    EXPECT_LT(deliveredWhenTheMenuOpened, kFlood);

    ASSERT_TRUE(WaitFor([&] { return notifications_ == kFlood; }, 60000));
    EXPECT_EQ(window_->balloons, QStringList({"N-1"}));
    // The newest message is still held back by the 600-second interval; the shorter one lets it
    // out within the wait.
    throttle->SetInterval(10ms);
    ASSERT_TRUE(WaitFor([&] { return window_->balloons.size() == 2; }));
    EXPECT_EQ(window_->balloons.front(), QStringLiteral("N-1"));
    EXPECT_EQ(window_->balloons.back(), QStringLiteral("N-10000"));
    EXPECT_EQ(log_.Count("info Agent notification shown in place of 9998 earlier ones"), 1);
    menu->hide();
}

}  // namespace
