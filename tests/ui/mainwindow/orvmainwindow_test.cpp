/*
 * Drives the main window against a simulated agent and checks what agent messages, menu actions,
 * tray clicks and close events do to it. A pushed message passes through the window's session,
 * whose typed signals update the pages and are also written down by a recorder. Open builds the
 * window and waits until the start-up traffic is over; Settle then pushes a numbered marker and
 * waits for it, so that checks made afterwards see the effect of whatever was pushed before.
 * Process starts, Dock policy, log lines and modal dialogs are caught by fakes in the fixture.
 * State kept on the application object must be put back by the test that sets it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Entities/stateinfo.h"
#include "Services/agentsession.h"
#include "Services/rfbdaemonservice.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/codesettingswidget.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/mainwidget.h"
#include "Views/notificationthrottle.h"
#include "Views/orvmainwindow.h"
#include "Views/settingswidget.h"
#include "Views/trayavailabilitywatch.h"
#include "Views/waitingspinnerwidget.h"
#include "agentsimulator.h"
#include "applicationconstants.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/qstringprinter.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::RequestWithTypeCode;
using tavero::orv::entities::StateInfo;
using tavero::orv::services::AgentSession;
using tavero::orv::services::RfbDaemonService;
using Policy = FakePlatformIntegration::ActivationPolicy;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

// Records every typed signal of the window's session as "Name" or "Name:argument", delivered to
// an object on the UI thread (as the pages are), and whether each arrived on that thread.
class SignalRecorder : public QObject {
public:
    // The recorder is the context object of each connection, so the lambdas run on the thread it
    // was created on, and the connections end when it is destroyed.
    explicit SignalRecorder(OrvMainWindow& window) {
        AgentSession* session = window.UserSession();
        connect(session, &AgentSession::GroupCodeRead, this,
                [this](const QString& t) { Add("GroupCodeRead", t); });
        connect(session, &AgentSession::HostUrlRead, this,
                [this](const QString& t) { Add("HostUrlRead", t); });
        connect(session, &AgentSession::MainPasswordConfiguredRead, this,
                [this](bool b) { Add("MainPasswordConfiguredRead", Bool(b)); });
        connect(session, &AgentSession::OneTimePasswordRead, this,
                [this](const QString& t) { Add("OneTimePasswordRead", t); });
        connect(session, &AgentSession::OneTimePasswordEnabledRead, this,
                [this](bool b) { Add("OneTimePasswordEnabledRead", Bool(b)); });
        connect(session, &AgentSession::ConfirmationRequiredRead, this,
                [this](bool b) { Add("ConfirmationRequiredRead", Bool(b)); });
        // A state is written as type and text, for example "StateChanged:1:OnlineState", so that a
        // wrong number and a wrong name both show.
        connect(session, &AgentSession::StateChanged, this, [this](const StateInfo& s) {
            Add("StateChanged",
                QString::number(s.StateType()) + QLatin1Char(':') + QString::fromStdString(s.Text()));
        });
        connect(session, &AgentSession::VersionChanged, this,
                [this](const QString& t) { Add("VersionChanged", t); });
        connect(session, &AgentSession::ConfirmationRequested, this,
                [this](const QString& t) { Add("ConfirmationRequested", t); });
        connect(session, &AgentSession::NotificationReceived, this,
                [this](const QString& t) { Add("NotificationReceived", t); });
        connect(session, &AgentSession::UpdateConfirmationRequested, this,
                [this] { Add("UpdateConfirmationRequested", {}); });
        connect(session, &AgentSession::StartRfbDaemonRequested, this,
                [this] { Add("StartRfbDaemonRequested", {}); });
    }

    QStringList seen;
    // Once false it stays false, so a single delivery on another thread is enough to fail the
    // check at the end.
    bool allOnUiThread = true;

    // Compares whole entries: "VersionChanged:marker-1" does not match "VersionChanged:marker-10".
    bool Saw(const QString& entry) const { return seen.contains(entry); }

private:
    static QString Bool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    // A null argument gives the bare name, as for signals recorded with {}. An empty string that
    // is not null keeps the colon, so "Name" and "Name:" are different entries.
    void Add(const char* name, const QString& argument) {
        allOnUiThread = allOnUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        seen << (argument.isNull() ? QString::fromUtf8(name)
                                   : QString::fromUtf8(name) + QLatin1Char(':') + argument);
    }
};

// Gives each test a running agent and the fakes; the test opens its own window. The window is
// declared after the things it works with, so they outlive it.
class OrvMainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
        // agent.
        ASSERT_TRUE(agent_.Start(&error)) << error;
    }
    // The window goes while the recorder, the agent and the fakes still exist, since closing its
    // session may touch them.
    void TearDown() override { window_.reset(); }

    // A test can name a subclass of the window and gets it back under that type, so its extra
    // members can be reached. The fixture owns the window; the reference is dead once window_ is
    // reset or Open is called again.
    template <typename Window = OrvMainWindow>
    Window& Open(bool notInstalled = false) {
        auto window = std::make_unique<Window>(agent_.Port(), notInstalled, nullptr);
        // Taken before the move, after which the local pointer is null.
        Window& opened = *window;
        window_ = std::move(window);
        // The recorder can connect only after the window exists, so it may miss early signals.
        // That is why the wait below looks at the label and not at the recorder.
        recorder_ = std::make_unique<SignalRecorder>(*window_);
        // The agent greets with the state and answers the version request with a message; both
        // have passed once the version shows (they come in that order), so each test sees only
        // what it caused.
        const QString version = QString::fromStdString(agent_.Values().version);
        EXPECT_TRUE(WaitFor([&] { return Child<QLabel>("VersionNumberLabel")->text() == version; }));
        // The same emission may still be on its way to the recorder.
        EXPECT_TRUE(Settle());
        // Drops what the start-up left behind, so a test can compare the whole list with its own
        // messages.
        recorder_->seen.clear();
        return opened;
    }

    // Pushes a message that marks the end of a case and waits until it has been dispatched: the
    // agent's messages are delivered in order, so everything pushed before has been delivered too.
    bool Settle() {
        // The number makes each marker new, so the entry of an earlier call cannot satisfy a later
        // wait.
        const QString marker = QStringLiteral("marker-%1").arg(++markers_);
        // The marker travels as a version message, so it also replaces the text on the About page.
        // A test that checks that text must not call Settle before it has looked.
        agent_.Push(Hub::User, 1700, marker.toStdString());
        const QString entry = QStringLiteral("VersionChanged:") + marker;
        const bool arrived = WaitFor([&] { return recorder_->Saw(entry); });
        // Takes the marker out, so the list holds just the signals the test caused, whether or not
        // the wait succeeded.
        recorder_->seen.removeAll(entry);
        return arrived;
    }

    // Searches the whole tree under the window by object name and gives null when nothing matches.
    template <typename T>
    T* Child(const char* name) {
        return window_->findChild<T*>(QString::fromUtf8(name));
    }
    QStackedWidget* Stack() { return Child<QStackedWidget>("MainStackedWidget"); }
    WaitingSpinnerWidget* Spinner() { return window_->findChild<WaitingSpinnerWidget*>(); }
    QLabel* Badge() { return Child<QLabel>("StateLabel"); }

    // Separators become "|", so one comparison covers the entries, their order and where the menu
    // is divided.
    static QStringList Texts(const QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        }
        return texts;
    }

    FakePlatformIntegration platform_;
    LogCapture log_;
    ModalDialogWatcher dialogs_;
    AgentSimulator agent_;
    // Shortens the request wait to 5 seconds for the whole test. Tests about time-outs put a still
    // shorter one on top.
    ScopedAgentTimeouts timeouts_{5};
    std::unique_ptr<OrvMainWindow> window_;
    std::unique_ptr<SignalRecorder> recorder_;
    int markers_ = 0;
};

TEST_F(OrvMainWindowTest, BadgeReadsNoServiceUntilTheFirstStateMessage) {
    // Built by hand, because Open would wait until the agent's greeting had already replaced the
    // default.
    window_ = std::make_unique<OrvMainWindow>(agent_.Port(), false, nullptr);
    // Nothing the agent sent has been delivered yet: that waits for the event loop.
    EXPECT_EQ(Badge()->text(), QStringLiteral("NoServiceState"));
    EXPECT_EQ(Badge()->styleSheet(), QStringLiteral("background-color: #33EB5976; border: 2px solid #EB5976; "
                                                    "border-radius: 10px; color: #EB5976;"));
    // The agent greets every user-hub connection with its state, which then replaces the default.
    agent_.SetState(1);
    EXPECT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("OnlineState"); }));
}

TEST_F(OrvMainWindowTest, StartsHiddenInTheTrayOnTheAboutPage) {
    OrvMainWindow& window = Open();

    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.RunsWithoutTray());
    EXPECT_EQ(window.objectName(), QStringLiteral("OrvMainWindow"));
    EXPECT_EQ(window.minimumSize(), QSize(840, 601));
    // Equal limits make the window a fixed size, which fits the missing maximise button checked
    // below.
    EXPECT_EQ(window.maximumSize(), QSize(840, 601));
    // Keeps the menu inside the window on macOS too, where a native menu bar would move to the top
    // of the screen.
    EXPECT_FALSE(window.menuBar()->isNativeMenuBar());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Dialog));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    for (const char* name : {"actionAbout", "actionSettings", "actionCodeSettings", "actionChat"}) {
        ASSERT_NE(Child<QAction>(name), nullptr) << name;
        // Without NoRole, Qt may move entries with names such as About or Settings into the macOS
        // application menu.
        EXPECT_EQ(Child<QAction>(name)->menuRole(), QAction::NoRole) << name;
    }

    auto* tray = window.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), QGuiApplication::applicationDisplayName());
    // The tray menu is popped up by hand, never installed on the icon.
    EXPECT_EQ(tray->contextMenu(), nullptr);

    QStackedWidget* stack = Stack();
    ASSERT_NE(stack, nullptr);
    // Other tests rely on this page order: 0 is About, 1 is Settings, 2 is Code Settings.
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_NE(qobject_cast<MainWidget*>(stack->widget(0)), nullptr);
    EXPECT_NE(qobject_cast<SettingsWidget*>(stack->widget(1)), nullptr);
    EXPECT_NE(qobject_cast<CodeSettingsWidget*>(stack->widget(2)), nullptr);
    EXPECT_EQ(Child<QLabel>("AppNameLabel")->text(), QStringLiteral("Tavero Orvian Workstation"));

    EXPECT_EQ(window.LoadingCounter(), 0);
    ASSERT_NE(Spinner(), nullptr);
    // The version request sent at the start counts as no loading step, so the spinner is at rest
    // once the window is open.
    EXPECT_FALSE(Spinner()->isSpinning());
    EXPECT_EQ(Spinner()->parentWidget(), window.centralWidget());

    // The version was asked for at once (Open waits for it) with an envelope without a body.
    const auto request = agent_.Records().WaitFor(RequestWithTypeCode(Hub::User, 1700), 1s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json.at("target"), "ProcessRequest");
    // The body is JSON inside a JSON string, which is why the empty object stands in quotes while
    // the type code is a plain number.
    EXPECT_EQ(request->json.at("arguments").dump(), R"([{"Request":"{}","TypeCode":1700}])");
}

// Adds a bool parameter to the common fixture; the suite below runs the test once with false and
// once with true.
class OrvMainWindowMenus : public OrvMainWindowTest, public testing::WithParamInterface<bool> {};

TEST_P(OrvMainWindowMenus, FullQuitOnlyWhenNotInstalled) {
    const bool notInstalled = GetParam();
    OrvMainWindow& window = Open(notInstalled);
    QMenu* about = Child<QMenu>("menuAbout");
    QMenu* tray = Child<QMenu>("TrayMenu");
    ASSERT_NE(about, nullptr);
    ASSERT_NE(tray, nullptr);
    if (notInstalled) {
        EXPECT_EQ(Texts(about),
                  (QStringList{"About", "Settings", "Code Settings", "|", "Chat", "Full Quit"}));
        // In the tray menu the separator comes with Full Quit. The About menu has its separator in
        // either case, because there it divides off Chat.
        EXPECT_EQ(Texts(tray), (QStringList{"Open", "Chat", "|", "Full Quit"}));
        // One action, in both menus.
        EXPECT_EQ(about->actions().last(), tray->actions().last());
    } else {
        EXPECT_EQ(Texts(about), (QStringList{"About", "Settings", "Code Settings", "|", "Chat"}));
        EXPECT_EQ(Texts(tray), (QStringList{"Open", "Chat"}));
        // The action must not exist at all; a hidden one could still be triggered by code.
        EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("actionFullQuit")), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(NotInstalled, OrvMainWindowMenus, testing::Bool());

TEST_F(OrvMainWindowTest, LoadingCounterNeverGoesBelowZero) {
    OrvMainWindow& window = Open();
    WaitingSpinnerWidget* spinner = Spinner();

    window.OnLoadingStarted();
    EXPECT_EQ(window.LoadingCounter(), 1);
    EXPECT_TRUE(spinner->isSpinning());
    // The pages are not disabled (nothing greys or repaints); their input is held back.
    EXPECT_TRUE(window.centralWidget()->isEnabled());
    EXPECT_TRUE(spinner->isBlockingInput());

    // One step is open and three ends arrive: the counter goes from 1 to 0 and stays there. Were
    // it to reach -2, the next start would give -1 and the spinner would be out of step with the
    // work.
    for (int i = 0; i < 3; ++i) {
        window.OnLoadingCompleted();
    }
    EXPECT_EQ(window.LoadingCounter(), 0);
    EXPECT_FALSE(spinner->isSpinning());
    EXPECT_FALSE(spinner->isBlockingInput());

    // Overlapping steps: the spinner stays until the last one ends.
    window.OnLoadingStarted();
    // Two starts give 2, the first end gives 1 and keeps the spinner, the second gives 0 and stops
    // it.
    window.OnLoadingStarted();
    window.OnLoadingCompleted();
    EXPECT_EQ(window.LoadingCounter(), 1);
    EXPECT_TRUE(spinner->isSpinning());
    window.OnLoadingCompleted();
    EXPECT_EQ(window.LoadingCounter(), 0);
    EXPECT_FALSE(spinner->isSpinning());
}

// One agent message and what must come of it. An empty list of expected signals means that the
// message must cause none.
struct DispatchCase {
    int typeCode;
    const char* response;
    std::vector<const char*> expected;  // signals in order, "Name" or "Name:argument"
};

// GoogleTest finds this function by its argument type and uses it to name a failing case; without
// it the struct would be printed as raw bytes.
void PrintTo(const DispatchCase& c, std::ostream* out) {
    *out << c.typeCode << " '" << c.response << "'";
}

class OrvMainWindowDispatch : public OrvMainWindowTest, public testing::WithParamInterface<DispatchCase> {};

TEST_P(OrvMainWindowDispatch, AgentMessageEmitsItsSignalsOnTheUiThread) {
    const DispatchCase& c = GetParam();
    Open();
    // Pages react to some values with reads of their own; unanswered, they add no messages here.
    agent_.SetAnswering(Hub::User, false);
    agent_.Push(Hub::User, c.typeCode, c.response);
    ASSERT_TRUE(Settle());

    // Both lists are joined into one string, so a missing, extra or misplaced signal fails the
    // test, and the message shows the full sequence.
    QStringList expected;
    for (const char* entry : c.expected) {
        expected << QString::fromUtf8(entry);
    }
    EXPECT_EQ(recorder_->seen.join(QLatin1Char('|')), expected.join(QLatin1Char('|')));
    EXPECT_TRUE(recorder_->allOnUiThread);
    // The one-time password never reaches the log; every other response is logged as it came.
    const std::string logged = c.typeCode == 1200 ? "<6 bytes hidden>" : c.response;
    EXPECT_TRUE(log_.Contains("info Generic response. TypeCode: " + std::to_string(c.typeCode) +
                              ", Response: " + logged));
    // The expected line alone would not prove the secret absent, so every captured line is
    // searched for it. The placeholder gives just the length: "839201" has 6 bytes.
    if (c.typeCode == 1200) {
        for (const std::string& line : log_.Lines()) {
            EXPECT_EQ(line.find(c.response), std::string::npos) << line;
        }
    }
}

// Switch values count as true for the word "true" in any letter case; "1", "yes" and an empty text
// are false. States are read as a leading number: " 4" gives 4, and "7x" gives 7, which is no
// known state and becomes -1 with NoServiceState. "abc" has no number and 99999999999 is beyond
// the 32-bit limit of 2147483647, so neither emits a signal.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, OrvMainWindowDispatch,
    testing::Values(
        DispatchCase{1200, "839201", {"OneTimePasswordRead:839201"}},
        DispatchCase{1205, "https://support.example", {"HostUrlRead:https://support.example"}},
        DispatchCase{1300, "GROUP-7", {"GroupCodeRead:GROUP-7"}},
        DispatchCase{1206, "TRUE", {"MainPasswordConfiguredRead:true"}},
        DispatchCase{1206, "1", {"MainPasswordConfiguredRead:false"}},
        DispatchCase{1207, "true", {"ConfirmationRequiredRead:true"}},
        DispatchCase{1207, "yes", {"ConfirmationRequiredRead:false"}},
        DispatchCase{1209, "True", {"OneTimePasswordEnabledRead:true"}},
        DispatchCase{1209, "", {"OneTimePasswordEnabledRead:false"}},
        // The switch's own message ends no step: the write that caused it ends its own.
        DispatchCase{1202, "ignored", {}}, DispatchCase{1100, "1", {"StateChanged:1:OnlineState"}},
        DispatchCase{1100, " 4", {"StateChanged:4:NoSupportGroupState"}},
        DispatchCase{1100, "0", {"StateChanged:0:OfflineState"}},
        DispatchCase{1100, "7x", {"StateChanged:-1:NoServiceState"}}, DispatchCase{1100, "abc", {}},
        DispatchCase{1100, "99999999999", {}}, DispatchCase{1700, "4.2.1", {"VersionChanged:4.2.1"}},
        DispatchCase{
            1901, "START_REMOTE_CONTROL_SESSION", {"NotificationReceived:START_REMOTE_CONTROL_SESSION"}},
        DispatchCase{1903, "", {"StartRfbDaemonRequested"}}, DispatchCase{9999, "x", {}},
        // Chat messages have no business on the user hub.
        DispatchCase{400, "[]", {}}));

// The agent greets with its state right after the handshake, before anyone asked: the badge
// shows it when the window first shows, and the NO SERVICE default never paints over it.
TEST_F(OrvMainWindowTest, GreetingReachesTheBadge) {
    // Set before the window exists, so the greeting it receives on connecting already carries
    // state 1.
    agent_.UpdateValues([](auto& values) { values.state = 1; });
    window_ = std::make_unique<OrvMainWindow>(agent_.Port(), false, nullptr);
    window_->show();
    ASSERT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("OnlineState"); }));
    // Settle needs a recorder, and this test makes its own because it does not go through Open.
    // The badge is then read a second time, to show that no late default has replaced it.
    recorder_ = std::make_unique<SignalRecorder>(*window_);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Badge()->text(), QStringLiteral("OnlineState"));
}

TEST_F(OrvMainWindowTest, StateMessagesPaintTheBadgeAndBadOnesKeepIt) {
    Open();
    agent_.Push(Hub::User, 1100, "1");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Badge()->text(), QStringLiteral("OnlineState"));
    EXPECT_EQ(Badge()->styleSheet(), QStringLiteral("background-color: #333ED8AF; border: 2px solid #3ED8AF; "
                                                    "border-radius: 10px; color: #3ED8AF;"));

    // Neither text can be read as an int. The good state 1 sent before must therefore survive
    // both, and each leaves one warning that quotes it.
    agent_.Push(Hub::User, 1100, "abc");
    agent_.Push(Hub::User, 1100, "99999999999");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Badge()->text(), QStringLiteral("OnlineState"));
    EXPECT_EQ(log_.Count("warning Invalid state response 'abc': "), 1);
    EXPECT_EQ(log_.Count("warning Invalid state response '99999999999': "), 1);
}

TEST_F(OrvMainWindowTest, UnknownTypeCodeIsLoggedAndChangesNothing) {
    Open();
    // Read after Open, so the comparison holds whichever state the agent greeted with.
    const QString badge = Badge()->text();
    agent_.Push(Hub::User, 9999, "whatever");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(log_.Contains("warning Unhandled TypeCode: 9999"));
    EXPECT_TRUE(recorder_->seen.isEmpty());
    EXPECT_EQ(Badge()->text(), badge);
}

TEST_F(OrvMainWindowTest, VersionMessageReachesTheAboutPage) {
    Open();
    agent_.Push(Hub::User, 1700, "7.1.0 (build 12)");
    // Waits for the message itself and not through Settle, whose marker would overwrite the
    // version label.
    ASSERT_TRUE(WaitFor([&] { return recorder_->Saw(QStringLiteral("VersionChanged:7.1.0 (build 12)")); }));
    EXPECT_EQ(Child<QLabel>("VersionNumberLabel")->text(), QStringLiteral("7.1.0 (build 12)"));
}

// A read's step is the Settings page's: its answer ends it, once; any other message, and an
// answer nobody waits for, ends nothing.
TEST_F(OrvMainWindowTest, EachReadValueEndsItsOwnReadsStepOnly) {
    OrvMainWindow& window = Open();
    window.show();
    // Opening the page starts its configuration reads, each with a step of its own. The wait lets
    // them all be answered, so that no read is pending when the messages below arrive.
    Child<QAction>("actionSettings")->trigger();
    ASSERT_TRUE(WaitFor([&] { return window.LoadingCounter() == 0; }));
    EXPECT_FALSE(Spinner()->isSpinning());

    window.OnLoadingStarted();  // a step nobody ends by an agent message
    // Nine messages arrive while one step is open. If any of them ended a step, the counter would
    // fall from 1 to 0 and the spinner would stop. State 1100 needs a number, so it gets "1" where
    // the others get "v".
    for (const int code : {1200, 1202, 1205, 1206, 1207, 1209, 1300, 1100, 1901}) {
        agent_.Push(Hub::User, code, code == 1100 ? "1" : "v");
    }
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Spinner()->isSpinning());
    EXPECT_EQ(window.LoadingCounter(), 1);
    window.OnLoadingCompleted();
}

TEST_F(OrvMainWindowTest, ConfirmationRequestsReuseOneWindow) {
    Open();
    agent_.Push(Hub::User, 1900, "eyJJZGVudGlmaWVyIjoiZmlyc3QifQ==");  // {"Identifier":"first"}
    ASSERT_TRUE(WaitFor([&] { return window_->findChildren<ConfirmUserWindow*>().size() == 1; }));
    ConfirmUserWindow* first = window_->findChild<ConfirmUserWindow*>();
    agent_.Push(Hub::User, 1900, "eyJJZGVudGlmaWVyIjoic2Vjb25kIn0=");  // {"Identifier":"second"}
    ASSERT_TRUE(Settle());
    // Two entries prove that both requests were delivered, so the single window below is not the
    // result of a lost message.
    EXPECT_EQ(recorder_->seen.count(), 2);
    EXPECT_EQ(window_->findChildren<ConfirmUserWindow*>().size(), 1);
    // The same pointer shows that the window was reused; a count of 1 alone would also fit a
    // window deleted and made anew.
    EXPECT_EQ(window_->findChild<ConfirmUserWindow*>(), first);
}

TEST_F(OrvMainWindowTest, UpdateRequestOpensTheUpdateWindow) {
    Open();
    agent_.Push(Hub::User, 1902, "");
    // Existence is not enough: the window must also be on the screen, and both may take some turns
    // of the event loop.
    ASSERT_TRUE(WaitFor([&] {
        auto* update = window_->findChild<ConfirmUpdateWindow*>();
        return update != nullptr && update->isVisible();
    }));
}

TEST_F(OrvMainWindowTest, CloseButtonHidesWhileTheTrayIconShows) {
    OrvMainWindow& window = Open();
    window.show();
    ASSERT_TRUE(window.isVisible());
    // Shown, the application has a Dock icon and comes to the front.
    ASSERT_FALSE(platform_.policies.empty());
    EXPECT_EQ(platform_.policies.back(), Policy::Regular);
    EXPECT_GT(platform_.activations, 0);

    // A close from the window system (the title bar's button) is spontaneous.
    QCloseEvent fromWindowSystem;
    // Sent to the native window behind the widget, because QWidget::close() would produce a close
    // that is not spontaneous. windowHandle() is null until the native window exists, so the
    // window has to be shown first.
    QCoreApplication::sendEvent(window.windowHandle(), &fromWindowSystem);
    // Refusing the event keeps the program running; the window hides itself and the Accessory
    // policy takes the Dock icon away.
    EXPECT_FALSE(fromWindowSystem.isAccepted());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(platform_.policies.back(), Policy::Accessory);

    // A plain click on the tray icon brings it back, on the About page.
    Stack()->setCurrentIndex(2);
    // The fake counts activations from its creation on, so the click is judged by the rise above
    // this number.
    const int activations = platform_.activations;
    window.OnTrayIconActived(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Stack()->currentIndex(), 0);
    EXPECT_EQ(platform_.policies.back(), Policy::Regular);
    EXPECT_GT(platform_.activations, activations);
}

TEST_F(OrvMainWindowTest, MinimisingKeepsTheDockIcon) {
    OrvMainWindow& window = Open();
    window.show();
    // Looks just at policies set after this point. None at all is fine too; what must not appear
    // is Accessory, since it would remove the Dock icon.
    const std::size_t policies = platform_.policies.size();
    window.showMinimized();
    // Delivers the events caused by minimising, so that a policy change made in answer to them is
    // seen below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMinimized());
    for (std::size_t i = policies; i < platform_.policies.size(); ++i) {
        EXPECT_EQ(platform_.policies[i], Policy::Regular);
    }
}

TEST_F(OrvMainWindowTest, DaemonRequestStartsTheDaemon) {
    // A real file on disk, so that the configured path exists while the request is handled.
    QTemporaryFile daemon;
    ASSERT_TRUE(daemon.open());
    RfbDaemonService::SetDaemonExecutablePath(daemon.fileName());
    Open();
    agent_.Push(Hub::User, 1903, "");
    // Kept in a variable and asserted later: the daemon path is static, and an ASSERT here would
    // return before it is reset, leaving the temporary file's path to the tests that follow.
    const bool settled = Settle();
    RfbDaemonService::SetDaemonExecutablePath(QString());
    ASSERT_TRUE(settled);
    // The platform fake writes the start down and runs nothing, so the program and its arguments
    // can be compared.
    ASSERT_EQ(platform_.startedProcesses.size(), 1u);
    EXPECT_EQ(platform_.startedProcesses.front().first, daemon.fileName());
    EXPECT_EQ(platform_.startedProcesses.front().second, QStringList{QStringLiteral("--daemon")});
}

TEST_F(OrvMainWindowTest, CloseIsAcceptedWithoutTrayOrForRestart) {
    OrvMainWindow& window = Open();
    window.show();
    // With the icon hidden the user would have no way back to a hidden window, so the close must
    // go through.
    window.findChild<QSystemTrayIcon*>()->hide();
    QCloseEvent withoutTray;
    QCoreApplication::sendEvent(window.windowHandle(), &withoutTray);
    EXPECT_TRUE(withoutTray.isAccepted());

    // The icon is back and the window is up again, the same setting in which a close is refused in
    // the test above. The forced exit alone can then explain the acceptance.
    window.findChild<QSystemTrayIcon*>()->show();
    window.show();
    qApp->setProperty(tavero::orv::kForceExitProperty, true);
    QCloseEvent forRestart;
    QCoreApplication::sendEvent(window.windowHandle(), &forRestart);
    // Cleared before the checks, because the application object is shared by all tests. Setting an
    // invalid QVariant removes a dynamic property.
    qApp->setProperty(tavero::orv::kForceExitProperty, QVariant());
    EXPECT_TRUE(forRestart.isAccepted());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(OrvMainWindowTest, TrayActivationReasons) {
    OrvMainWindow& window = Open();
    // None of these reasons may open the window; a plain click is Trigger and a right click is
    // Context.
    for (const auto reason :
         {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        window.OnTrayIconActived(reason);
        EXPECT_FALSE(window.isVisible()) << reason;
    }
    // Opens the menu without showing the window. The menu is hidden again so that no popup stays
    // open and holds the input.
    window.OnTrayIconActived(QSystemTrayIcon::Context);
    QMenu* tray = Child<QMenu>("TrayMenu");
    EXPECT_TRUE(tray->isVisible());
    tray->hide();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(OrvMainWindowTest, MenuActionsSwitchPages) {
    OrvMainWindow& window = Open();
    // The order 2, 1, 0 makes each action change the page; About first would prove nothing, as the
    // window starts there.
    Child<QAction>("actionCodeSettings")->trigger();
    EXPECT_EQ(Stack()->currentIndex(), 2);
    Child<QAction>("actionSettings")->trigger();
    EXPECT_EQ(Stack()->currentIndex(), 1);
    Child<QAction>("actionAbout")->trigger();
    EXPECT_EQ(Stack()->currentIndex(), 0);

    Child<QAction>("actionOpen")->trigger();
    EXPECT_TRUE(window.isVisible());
}

// Searches the application's top-level widgets and not the children of the main window, so it also
// works after the main window is gone. A second chat window is reported with EXPECT, because
// ASSERT cannot be used in a function that returns a value.
ChatMainWindow* TheChatWindow() {
    ChatMainWindow* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* chat = qobject_cast<ChatMainWindow*>(widget)) {
            EXPECT_EQ(found, nullptr) << "more than one chat window";
            found = chat;
        }
    }
    return found;
}

TEST_F(OrvMainWindowTest, ChatEntriesShowTheChatWindowItOwns) {
    Open();
    // The chat window exists from the start but hidden; the menu entries show it and do not create
    // it.
    ChatMainWindow* chat = TheChatWindow();
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->isVisible());
    Child<QAction>("actionChat")->trigger();
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(log_.Contains("info Chat window state: 0"));
    // Hidden in between, so that the tray entry has something to do; otherwise the second check
    // would pass without it.
    chat->hide();
    Child<QAction>("actionTrayChat")->trigger();
    EXPECT_TRUE(chat->isVisible());

    // It goes with the main window.
    window_.reset();
    EXPECT_EQ(TheChatWindow(), nullptr);
}

TEST_F(OrvMainWindowTest, FullQuitAsksTheAgentToStopEverything) {
    // The action exists only in a window opened as not installed, hence true.
    OrvMainWindow& window = Open(true);
    window.findChild<QAction*>(QStringLiteral("actionFullQuit"))->trigger();
    // The running flag falls when the request has ended, so the checks below look at a finished
    // quit.
    ASSERT_TRUE(WaitFor([&] { return !window.IsFullQuitRunning(); }));
    const auto request = agent_.Records().WaitFor(RequestWithTypeCode(Hub::User, 1500), 1s);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json.at("arguments").dump(), R"([{"Request":"{}","TypeCode":1500}])");
    EXPECT_TRUE(agent_.Values().fullQuitRequested);
    // A success is silent: the user sees no message.
    EXPECT_TRUE(dialogs_.Seen().isEmpty());
}

TEST_F(OrvMainWindowTest, FullQuitRefusedShowsTheAgentsMessage) {
    OrvMainWindow& window = Open(true);
    // The simulator stays silent, so the test can send the refusal itself, at a moment of its
    // choosing.
    agent_.SetAnswering(Hub::User, false);
    // The request goes out and the window goes on; the refusal comes later.
    window.OnFullQuitActionTriggered();
    EXPECT_TRUE(window.IsFullQuitRunning());
    // The refusal may go out only after the request has arrived; sent earlier, it would have no
    // pending call to answer.
    ASSERT_TRUE(agent_.Records().WaitFor(RequestWithTypeCode(Hub::User, 1500), 5s));
    // A completion message of the SignalR JSON protocol: type 3 closes the call named by
    // invocationId, and the character 0x1e ends the message. That character is added outside the
    // raw string, where an escape would not be translated.
    agent_.SendRawMessage(
        Hub::User,
        std::string(R"({"type":3,"invocationId":"0","result":{"success":false,"message":"QUIT_REFUSED"}})") +
            '\x1e');
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_FALSE(window.IsFullQuitRunning());
    ASSERT_EQ(dialogs_.Seen().size(), 1);
    EXPECT_EQ(dialogs_.Seen().front(), QStringLiteral("QUIT_REFUSED"));
    // A refusal is a regular answer, so the agent's own text is shown and no communication error
    // is logged.
    EXPECT_FALSE(log_.Contains("error Error trying to exit completely"));
}

TEST_F(OrvMainWindowTest, FullQuitWithoutAnswerReportsApplicationFailed) {
    OrvMainWindow& window = Open(true);
    // Laid over the fixture's 5 seconds after the window is open, so the start-up keeps the longer
    // wait. At 1 second the time-out falls well within the 5000 ms allowed below.
    const ScopedAgentTimeouts shortRequests(1);
    agent_.SetAnswering(Hub::User, false);
    window.OnFullQuitActionTriggered();
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }, 5000));
    ASSERT_EQ(dialogs_.Seen().size(), 1);
    // The user gets a general text, shown here as its key because no translator is installed; the
    // cause goes to the log.
    EXPECT_EQ(dialogs_.Seen().front(), QStringLiteral("ApplicationFailed"));
    EXPECT_TRUE(log_.Contains("error Error trying to exit completely: Request timeout"));
}

TEST_F(OrvMainWindowTest, LateAnswerToATimedOutReadEndsNoOtherStep) {
    OrvMainWindow& window = Open();
    const ScopedAgentTimeouts shortRequests(1);
    agent_.SetAnswering(Hub::User, false);
    Child<QAction>("actionSettings")->trigger();
    // The five steps are counted inside trigger() itself, before the event loop has turned.
    EXPECT_EQ(window.LoadingCounter(), 5);
    // The page gives up on the five reads at the request time-out and ends their steps.
    ASSERT_TRUE(WaitFor([&] { return window.LoadingCounter() == 0; }, 5000));
    EXPECT_FALSE(Spinner()->isSpinning());
    EXPECT_EQ(log_.Count("warning No answer to configuration read"), 5);

    // Another step is open when the answer to one of those reads finally comes.
    window.OnLoadingStarted();
    agent_.Push(Hub::User, 1205, "https://late.example");
    ASSERT_TRUE(Settle());
    // A late value is still good: the field takes it, although its read was given up and its step
    // has ended.
    EXPECT_EQ(Child<QLineEdit>("UrlHostLineEdit")->text(), QStringLiteral("https://late.example"));
    EXPECT_EQ(window.LoadingCounter(), 1);
    EXPECT_TRUE(Spinner()->isSpinning());

    // Nor does a value no read is waiting for: only the step's owner ends it.
    agent_.Push(Hub::User, 1205, "https://again.example");
    ASSERT_TRUE(Settle());
    // The second value shows that the first did not pass by luck: the counter is still 1 until the
    // step's owner ends it.
    EXPECT_EQ(window.LoadingCounter(), 1);
    window.OnLoadingCompleted();
    EXPECT_FALSE(Spinner()->isSpinning());
}

TEST_F(OrvMainWindowTest, OneTimePasswordSwitchFollowsTheAgentInAnyLetterCase) {
    Open();
    auto* box = Child<QCheckBox>("IsOneTimePasswordEnabledCheckBox");
    ASSERT_NE(box, nullptr);
    // The switch is turned on first, so that "yes", which counts as false, has something to turn
    // off.
    agent_.Push(Hub::User, 1209, "TRUE");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(box->isChecked());
    agent_.Push(Hub::User, 1209, "yes");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(box->isChecked());
}

// Records the tray notifications instead of handing them to a tray the test platform lacks.
class TrayMessageWindow : public OrvMainWindow {
public:
    using OrvMainWindow::OrvMainWindow;

    struct Shown {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int milliseconds;
    };
    std::vector<Shown> shown;

protected:
    void ShowTrayMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                         int milliseconds) override {
        shown.push_back({title, text, icon, milliseconds});
    }
};

// A key sent by the agent and the text expected in the balloon.
struct TrayMessageCase {
    const char* key;
    const char* english;
};

void PrintTo(const TrayMessageCase& c, std::ostream* out) {
    *out << c.key;
}

// Brings the key and text pairs to the common fixture, so that each case gets a fresh agent,
// window and throttle.
class OrvMainWindowTrayMessage : public OrvMainWindowTest,
                                 public testing::WithParamInterface<TrayMessageCase> {};

TEST_P(OrvMainWindowTrayMessage, AgentNotificationShowsItsCatalogueTextAtTheTray) {
    // Installed before the window opens, so the lookup of the notification text already finds the
    // English catalogue.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/tavero_en.qm")));
    QCoreApplication::installTranslator(&english);
    TrayMessageWindow& window = Open<TrayMessageWindow>();
    agent_.Push(Hub::User, 1901, GetParam().key);
    ASSERT_TRUE(Settle());
    // The first notification of a window is shown at once, so no interval has to pass before this
    // check.
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(window.shown[0].title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(window.shown[0].text, QString::fromUtf8(GetParam().english));
    EXPECT_EQ(window.shown[0].icon, QSystemTrayIcon::Information);
    // In milliseconds: the balloon is asked to stay for 10 seconds.
    EXPECT_EQ(window.shown[0].milliseconds, 10000);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OrvMainWindowTrayMessage,
    testing::Values(TrayMessageCase{"START_REMOTE_CONTROL_SESSION", "Start remote control session"},
                    TrayMessageCase{"END_REMOTE_CONTROL_SESSION", "Remote control session ended"},
                    // A key without a catalogue entry is shown as it came.
                    TrayMessageCase{"SOME_NEW_AGENT_KEY", "SOME_NEW_AGENT_KEY"}));

// What the UI bootstrap leaves on the application when the user goes on without a system tray.
class WithoutTray {
public:
    WithoutTray() { qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, true); }
    ~WithoutTray() { qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, QVariant()); }
    // A copy would clear the property when it is destroyed, while the first object still needs it.
    WithoutTray(const WithoutTray&) = delete;
    WithoutTray& operator=(const WithoutTray&) = delete;
};

TEST_F(OrvMainWindowTest, WithoutTrayTheWindowShowsAtStartAndClosingItEndsTheProgram) {
    // Must come before Open: the window has to find the property when it is built in order to show
    // itself at the start.
    WithoutTray withoutTray;
    OrvMainWindow& window = Open();
    EXPECT_TRUE(window.RunsWithoutTray());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Stack()->currentIndex(), 0);
    ASSERT_FALSE(platform_.policies.empty());
    EXPECT_EQ(platform_.policies.back(), Policy::Regular);

    // The title bar's close button, pressed while the event loop runs.
    bool closeAccepted = false;
    // The timer fires once exec() runs. Closing before that would be useless, because a request to
    // quit has no effect while no event loop is running.
    QTimer::singleShot(0, &window, [&] {
        QCloseEvent fromWindowSystem;
        QCoreApplication::sendEvent(window.windowHandle(), &fromWindowSystem);
        closeAccepted = fromWindowSystem.isAccepted();
    });
    // A guard against a test that hangs: if closing does not end the program, the loop is left
    // after 10 seconds with code 99, and the comparison with 0 fails.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    hang.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closeAccepted);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(log_.Contains("info Main window closed without a system tray: quitting"));
}

// The tray host goes away while the program runs (a panel restarted or removed): the hidden window
// comes up, since its icon went with the tray, and closing it would end the program; a host that
// comes again makes closing hide the window once more.
TEST_F(OrvMainWindowTest, TrayThatGoesAndComesBackSwitchesTheWindowPolicy) {
    OrvMainWindow& window = Open();
    ASSERT_FALSE(window.isVisible());
    ASSERT_FALSE(window.RunsWithoutTray());

    // Called directly in place of a report from the system, so the test needs no real tray to
    // disappear.
    window.OnTrayAvailabilityChanged(false);
    EXPECT_TRUE(window.RunsWithoutTray());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Stack()->currentIndex(), 0);
    // The window writes the new policy to the application as well, so code that reads the property
    // there agrees with RunsWithoutTray().
    EXPECT_EQ(qApp->property(tavero::orv::kRunningWithoutTrayProperty), QVariant(true));
    EXPECT_TRUE(log_.Contains("info System tray gone: showing the main window, closing it quits"));

    window.OnTrayAvailabilityChanged(true);
    EXPECT_FALSE(window.RunsWithoutTray());
    EXPECT_EQ(qApp->property(tavero::orv::kRunningWithoutTrayProperty), QVariant(false));
    QCloseEvent fromWindowSystem;
    // Set to accepted beforehand, so that a refusal seen afterwards must come from the window.
    fromWindowSystem.setAccepted(true);
    QCoreApplication::sendEvent(window.windowHandle(), &fromWindowSystem);
    EXPECT_FALSE(fromWindowSystem.isAccepted());
    EXPECT_FALSE(window.isVisible());
    // The window leaves the property at false; removing it gives the next test an application on
    // which it was never set.
    qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, QVariant());
}

// The tray question is asked on a timer only while there is no tray; an answer that changes is
// reported once, and a report of the platform (here: a direct Check) is followed either way.
TEST(TrayAvailabilityWatchTest, PollsOnlyWithoutATrayAndReportsEachChangeOnce) {
    bool available = false;
    int asked = 0;
    // Starts from the answer "no tray" with a 10 ms interval. The question reads available and
    // asked by reference, so both are declared first and outlive the watch.
    TrayAvailabilityWatch watch(
        [&] {
            ++asked;
            return available;
        },
        false, 10ms);
    std::vector<bool> reported;
    QObject::connect(&watch, &TrayAvailabilityWatch::AvailabilityChanged,
                     [&](bool now) { reported.push_back(now); });
    EXPECT_TRUE(watch.IsPolling());
    // Two questions show that the timer repeats; one could have come from the start alone. The
    // answer is still no, so nothing may have been reported.
    EXPECT_TRUE(WaitFor([&] { return asked >= 2; }, 5000));
    EXPECT_TRUE(reported.empty());

    available = true;
    ASSERT_TRUE(WaitFor([&] { return !reported.empty(); }, 5000));
    // Several polls may have passed, yet the change to true appears once, and the polling stops
    // with it.
    EXPECT_EQ(reported, std::vector<bool>{true});
    EXPECT_TRUE(watch.IsAvailable());
    EXPECT_FALSE(watch.IsPolling());

    available = false;
    // No timer is running now, so the loss is noticed through this call. It reports at once and
    // starts the polling again.
    watch.Check();
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    EXPECT_TRUE(watch.IsPolling());
    // Same answer as before, so the list stays at two entries, true and false.
    watch.Check();
    EXPECT_EQ(reported.size(), 2U);
}

// Without a tray there is no balloon: the window shows an agent notification itself, inside it and
// without a modal dialog, so that the user can go on with whatever was open.
TEST_F(OrvMainWindowTest, WithoutTrayAnAgentNotificationShowsInTheWindowWithoutBlocking) {
    WithoutTray withoutTray;
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/tavero_en.qm")));
    QCoreApplication::installTranslator(&english);
    TrayMessageWindow& window = Open<TrayMessageWindow>();

    agent_.Push(Hub::User, 1901, "START_REMOTE_CONTROL_SESSION");
    // Proves that the message was handled, which gives the empty list of balloons below its
    // meaning.
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(window.shown.empty()) << "no balloon without a tray";
    const auto notices = window.findChildren<QLabel*>(QStringLiteral("WindowNoticeLabel"));
    ASSERT_EQ(notices.size(), 1);
    QLabel* notice = notices.front();
    EXPECT_EQ(notice->text(), QStringLiteral("Start remote control session"));
    EXPECT_TRUE(notice->isVisible());
    // A label that is a window of its own would float above the program; this one has to be part
    // of the main window.
    EXPECT_FALSE(notice->isWindow());
    // The bottom right corner is translated into the window's coordinates, so a text too long or
    // too low for the window fails here.
    EXPECT_TRUE(window.rect().contains(notice->mapTo(&window, notice->rect().bottomRight())));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A newer notification replaces the shown one once the interval between notifications has
    // passed; a key without a catalogue entry shows as it came.
    auto* throttle = window.findChild<NotificationThrottle*>(QStringLiteral("NotificationThrottle"));
    ASSERT_NE(throttle, nullptr);
    // The second message comes within the interval opened by the first, and would be held back
    // until it ends. The shorter interval brings it out within the wait.
    throttle->SetInterval(10ms);
    agent_.Push(Hub::User, 1901, "SOME_NEW_AGENT_KEY");
    ASSERT_TRUE(Settle());
    // Settle shows just that the message arrived; the throttle may still hold it, so the text is
    // waited for.
    EXPECT_TRUE(WaitFor([&] { return notice->text() == QStringLiteral("SOME_NEW_AGENT_KEY"); }));
    // The same label takes the new text, so notices do not pile up in the window.
    EXPECT_EQ(window.findChildren<QLabel*>(QStringLiteral("WindowNoticeLabel")).size(), 1);
    EXPECT_TRUE(notice->isVisible());
    QCoreApplication::removeTranslator(&english);
}

}  // namespace
