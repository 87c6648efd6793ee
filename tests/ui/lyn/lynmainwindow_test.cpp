/*
 * Drives a real LynMainWindow against an agent simulated in the same process: the agent sends
 * messages over the user hub, and the tests read their effect from labels, child windows, session
 * signals and the captured log. A shared fixture builds the window and waits for the version
 * answer before a test body runs, so later version messages can mark that everything sent before
 * them was handled. The last two tests build their own window, because one needs a greeting state
 * and the other a dead port. The daemon path and the application properties are shared by the
 * whole process and have to be reset after use.
 */
#include "Views/lynmainwindow.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWindow>
#include <memory>
#include <string>

#include "Communication/agenttimeouts.h"
#include "Services/agentsession.h"
#include "Services/rfbdaemonservice.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "applicationconstants.h"
#include "configuration/simulatedagent.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/waitfor.h"

using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::SessionRequest;
using tavero::orv::services::AgentSession;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::testing::LogCapture;

namespace {

// Goes through the "HeaderWidget" translation context, so expected texts match with or without a
// translator; with none installed, translate() hands back the key itself.
QString Badge(const char* key) {
    return QCoreApplication::translate("HeaderWidget", key);
}

// Each test gets its own agent, temporary folder and window. If an ASSERT in SetUp fails, gtest
// skips the body but still runs TearDown, so TearDown has to cope with a window_ that was never
// created.
class LynMainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(agent_.Started());
        ASSERT_TRUE(folder_.isValid());
        // Only the paths are chosen here and no file is created: the daemon test writes its own
        // script, and the missing-daemon test depends on the file being absent.
        daemon_ = folder_.filePath(QStringLiteral("lynvnc"));
        marker_ = folder_.filePath(QStringLiteral("started.txt"));
        RfbDaemonService::SetDaemonExecutablePath(daemon_);
        // The agent pushes its state as the window connects, possibly before the window listens;
        // with no service stored the badge reads the same either way.
        agent_.Sim().UpdateValues([](auto& values) { values.state = -1; });
        window_ = std::make_unique<LynMainWindow>(agent_.Port());
        // Nothing the agent pushed has been delivered yet: no events were processed.
        badgeAfterConstruction_ = StateLabel()->text();
        // Text and style are saved before the wait below, which runs the event loop and may
        // deliver agent messages. A test body starts too late to see what the constructor itself
        // showed.
        badgeStyleAfterConstruction_ = StateLabel()->styleSheet();
        // The agent answers the window's version request with a version message; let it arrive
        // so that it cannot overtake what a test pushes.
        const QString version = QString::fromStdString(agent_.Sim().Values().version);
        // A version answer arriving later could overwrite a sentinel in PushAndSettle before its
        // wait had seen it.
        ASSERT_TRUE(WaitFor([&] { return VersionLabel()->text() == version; }));
    }
    // The window goes first, while the agent it is connected to still runs. Setting an invalid
    // QVariant removes the property from qApp, which would otherwise carry a forced exit into the
    // next test.
    void TearDown() override {
        window_.reset();
        RfbDaemonService::SetDaemonExecutablePath(QString());
        qApp->setProperty(tavero::orv::kForceExitProperty, QVariant());
    }

    QLabel* StateLabel() const { return window_->findChild<QLabel*>(QStringLiteral("StateLabel")); }
    QLabel* VersionLabel() const { return window_->findChild<QLabel*>(QStringLiteral("VersionNumberLabel")); }

    // Pushes an agent message and waits until the window has handled it and its queued signals
    // have been delivered: a version message pushed after it on the same connection is seen.
    void PushAndSettle(int typeCode, const std::string& response) {
        agent_.Sim().Push(Hub::User, typeCode, response);
        // The counter makes every text new: the second call waits for "sentinel-2", so a label
        // still showing "sentinel-1" cannot end the wait early. The real version text is gone from
        // the label after the first call.
        const QString sentinel = QStringLiteral("sentinel-%1").arg(++sentinels_);
        agent_.Sim().Push(Hub::User, 1700, sentinel.toStdString());
        // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(WaitFor([&] { return VersionLabel()->text() == sentinel; }));
    }

    // Members are built in this order and destroyed in reverse, so the timeouts and the log
    // capture are in place before the agent and the window exist, and outlast both.
    ScopedAgentTimeouts timeouts_{2};
    LogCapture log_;
    configtest::SimulatedAgent agent_;
    QTemporaryDir folder_;
    QString daemon_;
    QString marker_;
    // Held by pointer so that SetUp can prepare the agent before building it, and TearDown can
    // destroy it ahead of the other members.
    std::unique_ptr<LynMainWindow> window_;
    QString badgeAfterConstruction_;
    QString badgeStyleAfterConstruction_;
    int sentinels_ = 0;
};

TEST_F(LynMainWindowTest, FormHasTheHeaderAndTheAboutPageOnly) {
    EXPECT_EQ(window_->objectName(), QStringLiteral("LynMainWindow"));
    EXPECT_EQ(window_->size(), QSize(840, 578));
    EXPECT_EQ(window_->minimumSize(), QSize(840, 578));
    EXPECT_EQ(window_->maximumSize(), QSize(840, 578));
    EXPECT_TRUE(window_->windowTitle().isEmpty());
    EXPECT_FALSE(window_->windowIcon().isNull());
    // Qt::Dialog shares bits with other window types, so the type field is masked out and compared
    // whole. The hints below are single bits, which testFlag() can check.
    EXPECT_EQ(window_->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(window_->findChild<QMenuBar*>(), nullptr);

    auto* header = window_->findChild<HeaderWidget*>(QStringLiteral("MainHeaderWidget"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->geometry(), QRect(0, 0, 840, 28));
    EXPECT_TRUE(header->styleSheet().isEmpty());

    auto* stack = window_->findChild<QStackedWidget*>(QStringLiteral("MainStackedWidget"));
    ASSERT_NE(stack, nullptr);
    // Header and pages fill the form exactly: 28 + 550 = 578.
    EXPECT_EQ(stack->geometry(), QRect(0, 28, 840, 550));
    EXPECT_EQ(stack->minimumSize(), QSize(840, 550));
    EXPECT_EQ(stack->maximumSize(), QSize(840, 551));
    ASSERT_EQ(stack->count(), 3);
    EXPECT_NE(qobject_cast<MainWidget*>(stack->widget(0)), nullptr);
    EXPECT_EQ(stack->currentIndex(), 0);

    auto* tray = window_->findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->contextMenu(), nullptr);
    EXPECT_EQ(tray->toolTip(), QGuiApplication::applicationDisplayName());
}

TEST_F(LynMainWindowTest, BadgeReadsNoServiceUntilTheAgentTellsTheState) {
    EXPECT_EQ(badgeAfterConstruction_, Badge("NoServiceState"));
    // Only the colour is matched, so the rest of the style sheet can change without touching this
    // test.
    EXPECT_TRUE(badgeStyleAfterConstruction_.contains(QStringLiteral("#EB5976")));

    PushAndSettle(1100, "1");
    EXPECT_EQ(StateLabel()->text(), Badge("OnlineState"));
    EXPECT_TRUE(StateLabel()->styleSheet().contains(QStringLiteral("#3ED8AF")));
}

TEST_F(LynMainWindowTest, AsksForTheVersionAndShowsItOnTheAboutPage) {
    // Also guards front() below, which needs at least one invocation.
    ASSERT_TRUE(agent_.WaitForInvocations(Hub::User, 1));
    EXPECT_EQ(agent_.UserTypeCodes().front(), 1700);
    EXPECT_EQ(agent_.RequestText(1700), "{}");
    EXPECT_EQ(VersionLabel()->text(), QString::fromStdString(agent_.Sim().Values().version));

    // Nothing asks the window to refresh: a version changed on the agent has to reach the label by
    // itself.
    agent_.Sim().SetVersion("7.1.2");
    EXPECT_TRUE(WaitFor([&] { return VersionLabel()->text() == QStringLiteral("7.1.2"); }));
}

struct StateCase {
    const char* name;
    const char* response;
    const char* badge;  // expected key, or null when the badge keeps its state
};

// Adds only the parameter interface, because TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class LynStateTest : public LynMainWindowTest, public testing::WithParamInterface<StateCase> {};

TEST_P(LynStateTest, StateMessageSetsTheBadgeOrIsRejected) {
    const StateCase& c = GetParam();
    // Starts from a badge that no accepted case expects. Without this step "7x" would pass
    // unnoticed, since NoServiceState is also what the window shows after SetUp.
    PushAndSettle(1100, "0");
    ASSERT_EQ(StateLabel()->text(), Badge("OfflineState"));

    PushAndSettle(1100, c.response);

    if (c.badge != nullptr) {
        EXPECT_EQ(StateLabel()->text(), Badge(c.badge));
    } else {
        EXPECT_EQ(StateLabel()->text(), Badge("OfflineState"));
        // The text after the colon is left out of the comparison, so only the rejected response
        // has to match.
        EXPECT_TRUE(log_.Contains(std::string("warning Invalid state response '") + c.response + "': "));
    }
}

// A leading number is enough: " 4" counts as 4 and "7x" as 7. "abc" has no digits and 99999999999
// exceeds the 32-bit maximum of 2147483647, so both are rejected and the badge stays.
INSTANTIATE_TEST_SUITE_P(States, LynStateTest,
                         testing::Values(StateCase{"Online", "1", "OnlineState"},
                                         StateCase{"LeadingBlank", " 4", "NoSupportGroupState"},
                                         StateCase{"TrailingGarbage", "7x", "NoServiceState"},
                                         StateCase{"NotANumber", "abc", nullptr},
                                         StateCase{"OutOfRange", "99999999999", nullptr}),
                         [](const testing::TestParamInfo<StateCase>& info) {
                             // Becomes part of the test name, so gtest requires it to be unique
                             // and free of blanks and punctuation.
                             return std::string(info.param.name);
                         });

class LynUnhandledTest : public LynMainWindowTest, public testing::WithParamInterface<int> {};

TEST_P(LynUnhandledTest, SettingsMessagesAreNotHandledByThisVariant) {
    const int typeCode = GetParam();
    // The spies are created after SetUp, so signals from the connection phase are not counted.
    QSignalSpy states(window_->UserSession(), &AgentSession::StateChanged);
    QSignalSpy confirmations(window_->UserSession(), &AgentSession::ConfirmationRequested);
    QSignalSpy messages(window_->UserSession(), &AgentSession::NotificationReceived);
    QSignalSpy updates(window_->UserSession(), &AgentSession::UpdateConfirmationRequested);
    QSignalSpy daemons(window_->UserSession(), &AgentSession::StartRfbDaemonRequested);

    // "true" has four characters, which is where the 4 in the hidden form of the log line comes
    // from.
    PushAndSettle(typeCode, "true");

    // The one-time password (1200) is logged by its length only.
    const std::string logged = typeCode == 1200 ? "<4 bytes hidden>" : "true";
    EXPECT_TRUE(log_.Contains("info Generic response. TypeCode: " + std::to_string(typeCode) +
                              ", Response: " + logged));
    EXPECT_TRUE(log_.Contains("warning Unhandled TypeCode: " + std::to_string(typeCode)));
    // Counts cannot be negative, so a sum of 0 means that each of the five signals stayed silent.
    EXPECT_EQ(states.count() + confirmations.count() + messages.count() + updates.count() + daemons.count(),
              0);
    EXPECT_EQ(StateLabel()->text(), Badge("NoServiceState"));
}

INSTANTIATE_TEST_SUITE_P(TypeCodes, LynUnhandledTest,
                         testing::Values(1200, 1202, 1205, 1206, 1207, 1209, 1300, 9999));

TEST_F(LynMainWindowTest, TwoSessionRequestsReuseOneConfirmationWindowWithoutTitleBar) {
    agent_.Sim().RequestSessionConfirmation(SessionRequest{"id-1", "First Specialist", "", ""});
    ASSERT_TRUE(WaitFor([&] { return window_->findChild<ConfirmUserWindow*>() != nullptr; }, 10000));
    ConfirmUserWindow* confirmation = window_->findChild<ConfirmUserWindow*>();
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_FALSE(confirmation->windowFlags().testFlag(Qt::WindowTitleHint));

    agent_.Sim().RequestSessionConfirmation(SessionRequest{"id-2", "Second Specialist", "", ""});
    auto* name = confirmation->findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"));
    ASSERT_NE(name, nullptr);
    // The label shows the name in capitals. It belongs to the window opened by the first request,
    // so the new name appearing there shows that the window was reused.
    EXPECT_TRUE(WaitFor([&] { return name->text() == QStringLiteral("SECOND SPECIALIST"); }, 10000));
    EXPECT_EQ(window_->findChildren<ConfirmUserWindow*>().size(), 1);
    confirmation->hide();
}

TEST_F(LynMainWindowTest, UpdateOfferOpensOneConfirmationWindowWithoutTitleBar) {
    agent_.Sim().OfferUpdate();
    ASSERT_TRUE(WaitFor([&] { return window_->findChild<ConfirmUpdateWindow*>() != nullptr; }, 10000));
    ConfirmUpdateWindow* update = window_->findChild<ConfirmUpdateWindow*>();
    EXPECT_TRUE(update->isVisible());
    EXPECT_FALSE(update->windowFlags().testFlag(Qt::WindowTitleHint));

    agent_.Sim().OfferUpdate();
    // A repeated offer should change nothing that could be waited for. This unhandled code is sent
    // only to be sure that the offer before it has been processed.
    PushAndSettle(9999, "");
    EXPECT_EQ(window_->findChildren<ConfirmUpdateWindow*>().size(), 1);
    // The count alone would also hold if the first window had been replaced by a new one; the
    // pointer rules that out.
    EXPECT_EQ(window_->findChild<ConfirmUpdateWindow*>(), update);
    update->hide();
}

TEST_F(LynMainWindowTest, TrayNotificationCarriesTheMessageKey) {
    QSignalSpy messages(window_->UserSession(), &AgentSession::NotificationReceived);
    agent_.Sim().Notify("START_REMOTE_CONTROL_SESSION");
    ASSERT_TRUE(WaitFor([&] { return messages.count() == 1; }));
    // The signal carries the agent's raw key, not a text made for display.
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("START_REMOTE_CONTROL_SESSION"));
}

TEST_F(LynMainWindowTest, WithoutTrayTheNotificationShowsInTheWindowWithoutBlocking) {
    qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, true);
    PushAndSettle(1901, "SOME_NEW_AGENT_KEY");
    // Removed before the checks below, because a failing ASSERT would leave the test early and
    // TearDown does not reset this property.
    qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, QVariant());
    const auto notices = window_->findChildren<QLabel*>(QStringLiteral("WindowNoticeLabel"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.front()->text(), QStringLiteral("SOME_NEW_AGENT_KEY"));
    // The main window is never shown here, so isVisible() would be false for any child; isHidden()
    // tells whether the label itself was hidden.
    EXPECT_FALSE(notices.front()->isHidden());
    EXPECT_FALSE(notices.front()->isWindow());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LynMainWindowTest, EveryDaemonRequestStartsTheDaemonOnce) {
    QFile script(daemon_);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Each start appends its arguments as one line. With ">" instead of ">>" the second start
    // would erase the trace of the first.
    script.write("#!/bin/sh\necho \"$@\" >> \"" + QFile::encodeName(marker_) + "\"\n");
    // Flushes the script to disk; Linux also refuses to execute a file that is still open for
    // writing.
    script.close();
    ASSERT_TRUE(
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    agent_.Sim().StartRfbDaemon();
    agent_.Sim().StartRfbDaemon();

    const std::string started = "info Started '" + daemon_.toStdString() + "' with args [--daemon]";
    ASSERT_TRUE(WaitFor([&] { return log_.Count(started) == 2; }));
    QStringList lines;
    // The log line tells only that the process was started. The script writes in its own time, so
    // the file is polled until both lines are there.
    EXPECT_TRUE(WaitFor([&] {
        QFile marker(marker_);
        // Until the first write the file does not exist and the list stays empty.
        // "--daemon\n--daemon\n" splits into three parts, the last one empty, and SkipEmptyParts
        // leaves the expected two.
        lines = marker.open(QIODevice::ReadOnly)
                    ? QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                    : QStringList();
        return lines.size() == 2;
    }));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("--daemon"), QStringLiteral("--daemon")}));
}

TEST_F(LynMainWindowTest, MissingDaemonIsOnlyLogged) {
    agent_.Sim().StartRfbDaemon();
    const std::string missing =
        "error Cannot start lynrfb daemon. File '" + daemon_.toStdString() + "' does not exist";
    EXPECT_TRUE(WaitFor([&] { return log_.Contains(missing); }));
}

// A close request as the window system delivers it when the user clicks the close button.
bool SendUserClose(QWidget* window) {
    QCloseEvent close;
    // QEvent has no public setter for this flag; the Qt Test helper class offers one that works on
    // any event.
    QSpontaneKeyEvent::setSpontaneous(&close);
    // sendEvent() would clear the flag; QTest delivers its spontaneous events the same way.
    QCoreApplication::instance()->notify(window, &close);
    // Delivering the event does not hide the widget as QWidget::close() would, so the answer is
    // the accepted flag and not the window's visibility.
    return close.isAccepted();
}

TEST_F(LynMainWindowTest, CloseButtonDoesNothingWhileTheTrayIconShows) {
    window_->show();
    EXPECT_FALSE(SendUserClose(window_.get()));
    // A window that hid itself in the tray would refuse the event too; staying visible is what
    // tells the two apart.
    EXPECT_TRUE(window_->isVisible());

    // A close the program asks for itself still closes it.
    window_->close();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(LynMainWindowTest, CloseButtonClosesOnceTheTrayIconIsGone) {
    window_->show();
    // The icon object still exists afterwards: what counts is whether it shows, not whether it is
    // there.
    window_->findChild<QSystemTrayIcon*>()->hide();
    EXPECT_TRUE(SendUserClose(window_.get()));
}

TEST_F(LynMainWindowTest, RestartForPermissionsLetsTheWindowClose) {
    window_->show();
    // The tray icon still shows, so this property alone turns the refusal into an accepted close.
    qApp->setProperty(tavero::orv::kForceExitProperty, true);
    EXPECT_TRUE(SendUserClose(window_.get()));
}

// The agent greets with its state right after the handshake: the badge shows it when the
// window first shows, and the NO SERVICE default never paints over it.
TEST(LynMainWindowGreetingTest, GreetingReachesTheBadge) {
    const ScopedAgentTimeouts shortRequests(2);
    configtest::SimulatedAgent agent;
    ASSERT_TRUE(agent.Started());
    // Set before the window connects, so that the greeting already carries the online state.
    agent.Sim().UpdateValues([](auto& values) { values.state = 1; });
    LynMainWindow window(agent.Port());
    window.show();
    auto* badge = window.findChild<QLabel*>(QStringLiteral("StateLabel"));
    ASSERT_TRUE(WaitFor([&] { return badge->text() == Badge("OnlineState"); }));
    // Everything the agent said so far has been delivered once the version shows.
    const QString version = QString::fromStdString(agent.Sim().Values().version);
    ASSERT_TRUE(WaitFor(
        [&] { return window.findChild<QLabel*>(QStringLiteral("VersionNumberLabel"))->text() == version; }));
    // Checked a second time because a late default could have replaced the badge after the first
    // match.
    EXPECT_EQ(badge->text(), Badge("OnlineState"));
}

// No agent at start: the window comes up at once with NO SERVICE and no error box, and the hub
// keeps trying in the background.
TEST(LynMainWindowWithoutAgentTest, StartGoesOnWithNoService) {
    const ScopedAgentTimeouts shortRequests(2);
    LogCapture log;
    // A port nobody listens on: the simulator's, after it stopped.
    int port = 0;
    {
        configtest::SimulatedAgent agent;
        ASSERT_TRUE(agent.Started());
        // Read while the agent still runs; it asked for port 0, so the number is known only once
        // the system has assigned one.
        port = agent.Port();
        agent.Sim().Stop();
    }
    // Takes over from the short timeouts for the window under test. The two scopes nest, so this
    // one ends first.
    const ScopedAgentTimeouts usualRequests(30);
    ModalDialogWatcher watcher;

    LynMainWindow window(port);

    // No events have been processed since the constructor returned, so these checks describe what
    // the constructor alone did.
    EXPECT_FALSE(log.Contains("error Fatal error starting agent communication"));
    EXPECT_TRUE(watcher.Seen().isEmpty());
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("MainStackedWidget"));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->count(), 3);  // the About page in front of the form's placeholders
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("StateLabel"))->text(), Badge("NoServiceState"));
    ASSERT_NE(window.findChild<QSystemTrayIcon*>(), nullptr);
}

}  // namespace
