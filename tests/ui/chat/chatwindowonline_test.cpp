// The chat window against the simulated agent: the chat hub's messages, searches and sends.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Entities/Chat/conversation.h"
#include "Views/Chat/chattextbounds.h"
#include "Views/waitingspinnerwidget.h"
#include "agentsimulator.h"
#include "chatlogcapture.h"
#include "chatwindowtesting.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/scopedagenttimeouts.h"
#include "fifoprobe.h"

using nlohmann::json;
using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::RequestWithTypeCode;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::agentsim::Specialist;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using namespace std::chrono_literals;

namespace {

SimulatorOptions Options() {
    SimulatorOptions options;
    // With port 0 the system picks a free port, so the fixtures hand the window the real one from
    // sim.Port(), read after Start().
    options.port = 0;
    options.specialistReplyDelay = 50ms;
    return options;
}

// The "Request" body of the last invocation with that type code on the chat hub.
json RequestBody(AgentSimulator& sim, int typeCode) {
    // The simulator runs beside the test, so this waits up to five seconds for the request to be
    // recorded instead of expecting it at once.
    const auto record = sim.Records().WaitFor(RequestWithTypeCode(Hub::Chat, typeCode), 5s);
    // A request that does not arrive gives a JSON null. Tests that only need the request to have
    // reached the agent check is_null(); those comparing bodies fail on the mismatch.
    if (!record) {
        return nullptr;
    }
    // The body is JSON inside JSON: the first hub argument holds "Request" as a string, which has
    // to be parsed a second time. A record without that shape throws and fails the test.
    return json::parse(record->json.at("arguments").at(0).at("Request").get<std::string>());
}

}  // namespace

// Each test gets its own simulator and a window already connected to it. The window runs on the
// test's thread, so what the hub delivers shows up only while WaitFor or processEvents lets the
// event queue run.
class ChatWindowOnlineTest : public testing::Test {
protected:
    // The order matters: the simulator must be listening before the window is given its port, and
    // the view needs the finished window. A failed ASSERT here makes gtest skip the test body but
    // still run TearDown, which copes with a null window.
    void SetUp() override {
        ASSERT_TRUE(sim.Start());
        window = std::make_unique<ChatMainWindow>(sim.Port(), nullptr);
        view = std::make_unique<ChatWindowView>(*window);
        // Building the window must not raise a dialog; otherwise the tests that expect exactly one
        // would start with a stale entry. The texts are printed on failure.
        ASSERT_TRUE(watcher.Seen().isEmpty()) << watcher.Seen().join(QLatin1Char('|')).toStdString();
        // This is the agent's side of the connection; the window's own side is awaited separately
        // just below, as the two do not change at the same moment.
        ASSERT_TRUE(sim.WaitForConnections(Hub::Chat, 1, 5s));
        // The hub connects in the background; the window hears of it through its event queue.
        ASSERT_TRUE(WaitFor([&] { return window->IsChatHubConnected(); }));
    }
    void TearDown() override {
        // The window goes before the simulator stops, so it is no longer there to notice the lost
        // connection. The view was built on this window and must not be used after this.
        window.reset();
        sim.Stop();
    }

    // findChild gives null when no such label exists, so callers can use these lookups only once
    // the form has been built.
    QLabel* StatusText() const { return window->findChild<QLabel*>(QStringLiteral("AvatarStatusTextLabel")); }
    WaitingSpinnerWidget* Spinner() const { return window->findChild<WaitingSpinnerWidget*>(); }
    QPushButton* SearchButton() const {
        return window->findChild<QPushButton*>(QStringLiteral("SearchSpecialistButton"));
    }

    void Open(const std::string& userId, const std::string& tenant, const std::string& userName) {
        // Opens a conversation directly, without a search. The tenant is text here, although the
        // specialist directory keeps it as a number, so OpenFresh converts 9 to "9".
        const Conversation conversation(userId, userName, tenant, LastChatMessage{});
        window->AddConversationToUi(conversation);
        window->LoadConversationMessages(conversation);
    }

    // A specialist of the agent's directory that no other test talked to (the store keeps every
    // conversation of the process), with the conversation open.
    Specialist OpenFresh() {
        // Static, so it counts on across the tests of the process: the first call gives "fresh1",
        // the next "fresh2". A repeated name would bring back the messages an earlier test left in
        // the store.
        static int counter = 0;
        Specialist specialist{"Fresh Specialist", 9, "fresh" + std::to_string(++counter), true};
        // The agent has to know the specialist before anything is sent to them, so the directory
        // entry comes before the conversation is opened.
        sim.PutSpecialist(specialist);
        Open(specialist.userName, std::to_string(specialist.tenantId), specialist.name);
        return specialist;
    }

    // Types the text and presses Return; the input is disabled until the agent answers.
    void TypeAndSend(const QString& text) {
        view->MessageEdit()->setText(text);
        // keyClick delivers the key before it returns, so the caller can check straight away that
        // the input has been disabled.
        QTest::keyClick(view->MessageEdit(), Qt::Key_Return);
    }

    // Members are built from top to bottom and destroyed in reverse. The time-outs are therefore
    // in place before the simulator and the window exist, and the log and the dialog watcher are
    // still there while the window is built and torn down.
    ScopedAgentTimeouts timeouts{30};
    AgentSimulator sim{Options()};
    ChatLogCapture log;
    ModalDialogWatcher watcher;
    std::unique_ptr<ChatMainWindow> window;
    std::unique_ptr<ChatWindowView> view;
};

TEST_F(ChatWindowOnlineTest, HeaderFollowsTheChatConnectionState) {
    // The agent tells the state when the hub connects.
    EXPECT_TRUE(WaitFor([&] { return StatusText()->text() == QStringLiteral("OnlineStatus"); }));
    // Only the word "true", in whatever case, counts as online: "yes" turns the header to offline
    // and "TRUE" turns it back. Each step expects the opposite of the state before it, so an
    // ignored message cannot pass.
    sim.Push(Hub::Chat, 500, "yes");
    EXPECT_TRUE(WaitFor([&] { return StatusText()->text() == QStringLiteral("OfflineStatus"); }));
    sim.Push(Hub::Chat, 500, "TRUE");
    EXPECT_TRUE(WaitFor([&] { return StatusText()->text() == QStringLiteral("OnlineStatus"); }));
    // The same change once more, this time made by the simulator's own switch instead of a
    // hand-written payload.
    sim.SetChatOnline(false);
    EXPECT_TRUE(WaitFor([&] { return StatusText()->text() == QStringLiteral("OfflineStatus"); }));
}

TEST_F(ChatWindowOnlineTest, SearchChooseSendAndReceiveTheReply) {
    // The completer's popup can only be visible over a window that is shown, and its visibility is
    // checked below.
    window->show();
    view->SearchEdit()->setText(QStringLiteral("der"));
    SearchButton()->click();
    // Checked without waiting: the click itself must start the spinner and lock the window, before
    // the agent has had a chance to answer.
    EXPECT_TRUE(Spinner()->isSpinning());
    EXPECT_FALSE(window->isEnabled());
    // Both sides are parsed JSON, so the order of the keys and the spacing do not matter, only the
    // names and values.
    EXPECT_EQ(RequestBody(sim, 300), json::parse(R"({"ColumnOrder":"name","PageSize":20,"Search":"der"})"));

    QCompleter* completer = view->SearchEdit()->completer();
    // The spinner stops once the list has been taken, so the completer's model can be read from
    // here on.
    ASSERT_TRUE(WaitFor([&] { return !Spinner()->isSpinning(); }));
    EXPECT_TRUE(window->isEnabled());
    ASSERT_EQ(completer->model()->rowCount(), 1);
    EXPECT_EQ(completer->model()->index(0, 0).data().toString(), QStringLiteral("Der Irada"));
    EXPECT_TRUE(completer->popup()->isVisible());
    // The completer also filters by what was typed. A row in the model that this filter dropped
    // would leave the popup with nothing to choose, so both counts are checked.
    EXPECT_EQ(completer->completionCount(), 1);

    // Stands for the user picking the entry. The index has to come from completionModel(), the
    // filtered model behind the popup, not from the source model read above.
    Q_EMIT completer->activated(completer->completionModel()->index(0, 0));
    ASSERT_TRUE(window->GetCurrentConversation().has_value());
    EXPECT_EQ(window->GetCurrentConversation()->userId, "aperez");
    EXPECT_EQ(window->GetCurrentConversation()->tenant, "3");

    TypeAndSend(QStringLiteral("hello"));
    EXPECT_FALSE(view->MessageEdit()->isEnabled());
    EXPECT_FALSE(view->SendButton()->isEnabled());
    // Tenant, user id and name come from the chosen list entry, which shows that choosing it
    // really switched the conversation.
    EXPECT_EQ(RequestBody(sim, 200),
              json::parse(R"({"Message":"hello","Tenant":"3","UserId":"aperez","UserName":"Der Irada"})"));

    ASSERT_TRUE(WaitFor([&] { return view->MessageEdit()->isEnabled(); }));
    EXPECT_TRUE(view->SendButton()->isEnabled());
    EXPECT_TRUE(view->MessageEdit()->text().isEmpty());
    // The reply arrives on its own after the send has been answered, so an enabled input does not
    // yet mean that both messages are there.
    ASSERT_TRUE(WaitFor([&] { return view->Texts().size() == 2; }));
    // A message that opens a side starts with a time line, so only the part after the line break
    // is compared; the time itself changes from run to run.
    EXPECT_TRUE(view->Texts()[0].endsWith(QStringLiteral("\nhello")));
    EXPECT_TRUE(view->Texts()[1].endsWith(QStringLiteral("\nRe: hello")));  // the side changed
    EXPECT_EQ(view->Directions(), (QStringList{QStringLiteral("Sent"), QStringLiteral("Received")}));
    EXPECT_TRUE(watcher.Seen().isEmpty());
}

TEST_F(ChatWindowOnlineTest, EmptySearchIsSentToo) {
    SearchButton()->click();
    EXPECT_EQ(RequestBody(sim, 300), json::parse(R"({"ColumnOrder":"name","PageSize":20,"Search":""})"));
    ASSERT_TRUE(WaitFor([&] { return !Spinner()->isSpinning(); }));
    // Without a search text the agent lists its whole directory, so the expected count is taken
    // from the simulator instead of being fixed here.
    EXPECT_EQ(view->SearchEdit()->completer()->model()->rowCount(),
              static_cast<int>(sim.Specialists().size()));
}

TEST_F(ChatWindowOnlineTest, AgentRefusalShowsItsKeyAndKeepsTheText) {
    Open("fneri", "4", "Fabio Neri");  // offline in the agent's directory
    // The agent does answer this send, but with a refusal. Its key must reach the user, the typed
    // text must stay for another try, and no message may appear in the conversation as if it had
    // been sent.
    TypeAndSend(QStringLiteral("are you there?"));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    // Shown without a nested event loop: it comes up once the window's thread runs again.
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("DISCONNECTED")});
    EXPECT_TRUE(log.Contains("warning Chat message was not sent: DISCONNECTED"));
    EXPECT_EQ(view->MessageEdit()->text(), QStringLiteral("are you there?"));
    EXPECT_TRUE(view->MessageEdit()->isEnabled());
    EXPECT_TRUE(view->Texts().isEmpty());
}

TEST_F(ChatWindowOnlineTest, UnansweredSendTimesOutAndKeepsTheText) {
    // Set after the fixture has connected, so the short time-out applies to the send below and not
    // to setting up the connection.
    const ScopedAgentTimeouts shortRequests(1);
    // The simulator still receives and records requests, it just holds back the answers; the other
    // tests rely on that when they wait for a record with answering off.
    sim.SetAnswering(Hub::Chat, false);
    OpenFresh();
    TypeAndSend(QStringLiteral("anyone?"));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ApplicationFailed")});
    EXPECT_TRUE(log.Contains("error Error sending chat message: Request timeout"));
    EXPECT_EQ(view->MessageEdit()->text(), QStringLiteral("anyone?"));
    EXPECT_TRUE(view->MessageEdit()->isEnabled());
    // Both controls must come back after a time-out, or the user could not send the kept text
    // again.
    EXPECT_TRUE(view->SendButton()->isEnabled());
}

TEST_F(ChatWindowOnlineTest, UnansweredSearchStopsTheSpinnerWithAMessage) {
    const ScopedAgentTimeouts shortRequests(1);
    sim.SetAnswering(Hub::Chat, false);
    SearchButton()->click();
    // The search must be seen running first; otherwise the check for a stopped spinner at the end
    // would also pass if it had never started.
    EXPECT_TRUE(Spinner()->isSpinning());
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ApplicationFailed")});
    EXPECT_TRUE(log.Contains("error Error sending user list request: Request timeout"));
    EXPECT_FALSE(Spinner()->isSpinning());
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(ChatWindowOnlineTest, SearchRefusedByTheAgentStopsTheSpinnerWithItsKey) {
    sim.SetAnswering(Hub::Chat, false);
    SearchButton()->click();
    // The answer written by hand below needs a request to answer, so the test first makes sure
    // that the search has reached the agent.
    ASSERT_FALSE(RequestBody(sim, 300).is_null());
    // A SignalR completion record. The search is the first invocation on this connection, hence
    // the id "0"; another id would not match it. The closing 0x1E byte is added separately because
    // a raw string literal does not process escapes.
    sim.SendRawMessage(
        Hub::Chat,
        std::string(R"({"type":3,"invocationId":"0","result":{"success":false,"message":"SearchDown"}})") +
            '\x1e');
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("SearchDown")});
    EXPECT_FALSE(Spinner()->isSpinning());
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(ChatWindowOnlineTest, WindowKeepsWorkingWhileAnAnswerIsAwaited) {
    sim.SetAnswering(Hub::Chat, false);
    const Specialist specialist = OpenFresh();
    TypeAndSend(QStringLiteral("waiting"));
    // The send must be with the agent before the specialist writes, or the order of the two
    // messages checked below would be left to chance.
    ASSERT_FALSE(RequestBody(sim, 200).is_null());
    // The specialist's message is received and drawn while the send is still unanswered.
    sim.SendChatMessage(specialist, "meanwhile");
    ASSERT_TRUE(WaitFor([&] { return view->Texts().size() == 1; }));
    EXPECT_TRUE(view->Texts()[0].endsWith(QStringLiteral("\nmeanwhile")));
    // An incoming message must not be taken for the answer to the send: the input stays locked
    // until that answer comes.
    EXPECT_FALSE(view->MessageEdit()->isEnabled());
    EXPECT_FALSE(view->SendButton()->isEnabled());

    // Turning answering on again also releases the answer held back so far, which unlocks the
    // input.
    sim.SetAnswering(Hub::Chat, true);
    ASSERT_TRUE(WaitFor([&] { return view->MessageEdit()->isEnabled(); }));
    EXPECT_TRUE(view->SendButton()->isEnabled());
    // The sent message stands where it was typed, above the one received while it was on its
    // way; that one now follows a change of side and shows its time. The specialist's reply to the
    // sent message comes after both (the simulated specialist answers once the send is answered).
    ASSERT_TRUE(WaitFor([&] { return view->Texts().size() == 3; }))
        << view->Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(view->Texts()[0].endsWith(QStringLiteral("\nwaiting")));
    EXPECT_TRUE(view->Texts()[1].endsWith(QStringLiteral("\nmeanwhile")));
    // No line break is asked for here: this message follows another received one, so the side does
    // not change and a time line is not required.
    EXPECT_TRUE(view->Texts()[2].endsWith(QStringLiteral("Re: waiting"))) << view->Texts()[2].toStdString();
    EXPECT_EQ(view->Directions(),
              (QStringList{QStringLiteral("Sent"), QStringLiteral("Received"), QStringLiteral("Received")}));
}

TEST_F(ChatWindowOnlineTest, MessageThatIsNotJsonIsDroppedAndTheHubGoesOn) {
    const Specialist specialist = OpenFresh();
    // The broken payload goes first and a good message follows on the same connection. That the
    // second one is drawn proves that the first did not stop the handling of messages.
    sim.Push(Hub::Chat, 100, "not json");
    sim.SendChatMessage(specialist, "after");
    ASSERT_TRUE(WaitFor([&] { return view->Texts().size() == 1; }));
    EXPECT_TRUE(view->Texts()[0].endsWith(QStringLiteral("\nafter")));
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // Searching backwards from position 0 can match only at the start of the line. The rest is
        // the parser's own wording, which the test does not depend on.
        return line.rfind("error Unhandled message callback error: ", 0) == 0;
    }));
}

TEST_F(ChatWindowOnlineTest, DestroyingTheWindowWithRequestsInFlightIsSafe) {
    sim.SetAnswering(Hub::Chat, false);
    OpenFresh();
    TypeAndSend(QStringLiteral("last words"));
    SearchButton()->click();
    // Both requests must be recorded before the window goes, or there would be nothing in flight
    // and the test would prove nothing.
    ASSERT_TRUE(sim.Records().WaitFor(RequestWithTypeCode(Hub::Chat, 200), 5s).has_value());
    ASSERT_TRUE(sim.Records().WaitFor(RequestWithTypeCode(Hub::Chat, 300), 5s).has_value());

    window.reset();
    // The outcomes owed to the window went with it: none reaches anything afterwards.
    QApplication::processEvents();
    EXPECT_FALSE(log.Contains("error Error sending chat message: "));
    EXPECT_FALSE(log.Contains("error Error sending user list request: "));
    // Releases the two answers held back, now that nobody is waiting for them; the events are then
    // run once more so that a call to the destroyed window would come to light here.
    sim.SetAnswering(Hub::Chat, true);
    QApplication::processEvents();
    EXPECT_TRUE(watcher.Seen().isEmpty());
}

// Built for the main window, the form waits until it is needed: what the hub tells before that
// reaches the form once it is built, and a chat message builds it.
class ChatWindowFormWhenNeededTest : public testing::Test {
protected:
    // Unlike the first fixture, this one makes no ChatWindowView: the widgets do not exist until
    // the form is built, and StatusText() returning null is how the tests tell that.
    void SetUp() override {
        ASSERT_TRUE(sim.Start());
        window =
            std::make_unique<ChatMainWindow>(sim.Port(), nullptr, ChatMainWindow::FormBuilding::WhenNeeded);
        ASSERT_TRUE(sim.WaitForConnections(Hub::Chat, 1, 5s));
        // The hub connects in the background; the window hears of it through its event queue.
        ASSERT_TRUE(WaitFor([&] { return window->IsChatHubConnected(); }));
    }
    void TearDown() override {
        window.reset();
        sim.Stop();
    }
    QLabel* StatusText() const { return window->findChild<QLabel*>(QStringLiteral("AvatarStatusTextLabel")); }

    ScopedAgentTimeouts timeouts{30};
    AgentSimulator sim{Options()};
    ModalDialogWatcher watcher;
    std::unique_ptr<ChatMainWindow> window;
};

TEST_F(ChatWindowFormWhenNeededTest, StateToldBeforeTheFormShowsOnceItIsBuilt) {
    // Recorded on this thread, after the window's own handling of each state.
    QObject receiver;
    std::vector<bool> told;
    // A queued connection runs the lambda later, from the receiver's event loop, which is this
    // thread's. That keeps the vector on one thread without a lock.
    QObject::connect(
        window.get(), &ChatMainWindow::ChatConnectionStateChanged, &receiver,
        [&told](bool isConnected) { told.push_back(isConnected); }, Qt::QueuedConnection);
    sim.SetChatOnline(false);
    sim.SetChatOnline(true);
    // The hub's greeting may come in between: waits for the "false" and then the "true".
    const auto toldOfflineThenOnline = [&] {
        bool offline = false;
        for (const bool isConnected : told) {
            // A "true" counts only after a "false" has been seen. With told = {true, false, true}
            // the first entry is the greeting and is passed over, the second sets offline and the
            // third ends the wait; {true, true} keeps waiting.
            offline = offline || !isConnected;
            if (offline && isConnected) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(toldOfflineThenOnline));
    // Runs whatever is still queued, so a form built late by one of the state changes would be
    // there for the check that follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(StatusText(), nullptr);

    window->show();
    // show() builds the form before it returns, so no wait is needed. The label must already carry
    // the last state told, although it did not exist when that state arrived.
    ASSERT_NE(StatusText(), nullptr);
    EXPECT_EQ(StatusText()->text(), QStringLiteral("OnlineStatus"));
    sim.SetChatOnline(false);
    EXPECT_TRUE(WaitFor([&] { return StatusText()->text() == QStringLiteral("OfflineStatus"); }));
    EXPECT_TRUE(watcher.Seen().isEmpty());
}

TEST_F(ChatWindowFormWhenNeededTest, ChatMessageBuildsTheForm) {
    const Specialist specialist{"Form Specialist", 9, "formspecialist", true};
    sim.PutSpecialist(specialist);
    sim.SendChatMessage(specialist, "hello");
    // The window is not shown in this test: the label can only appear because the message caused
    // the form to be built.
    ASSERT_TRUE(WaitFor([&] { return StatusText() != nullptr; }));
    const auto* list = window->findChild<QListView*>(QStringLiteral("ConversationListWidget"));
    ASSERT_NE(list, nullptr);
    // At least one row, not exactly one, because the store may still hold conversations from
    // earlier tests in the process.
    EXPECT_TRUE(WaitFor([&] { return list->model()->rowCount() >= 1; }));
}

// ---- The search's list that never comes ----

TEST_F(ChatWindowOnlineTest, AcceptedSearchWithoutListEndsAfterTheRequestTimeout) {
    // The same short time-out also limits the wait for the list after the agent has accepted the
    // search, which is what this test is about.
    const ScopedAgentTimeouts shortRequests(1);
    sim.SetAnswering(Hub::Chat, false);
    SearchButton()->click();
    ASSERT_FALSE(RequestBody(sim, 300).is_null());
    // The agent accepts the search and then sends no list.
    sim.SendRawMessage(
        Hub::Chat,
        std::string(R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})") + '\x1e');
    // Accepting a search does not finish it: the list comes as a message of its own, and until
    // then the spinner goes on.
    EXPECT_TRUE(Spinner()->isSpinning());
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ApplicationFailed")});
    EXPECT_TRUE(log.Contains(
        "error Error sending user list request: no specialist list within the request time-out"));
    EXPECT_FALSE(Spinner()->isSpinning());
    EXPECT_TRUE(window->isEnabled());

    // A list that comes late is still taken, without a second message.
    window->OnSpecialistListUpdated(R"({"content":[{"Name":"Der Irada","TenantId":3,"UserName":"aperez"}]})");
    // The late list has one entry and fills the model as usual. The number of dialogs stays at the
    // one from the time-out.
    EXPECT_EQ(view->SearchEdit()->completer()->model()->rowCount(), 1);
    EXPECT_EQ(watcher.Seen().size(), 1);
}

TEST_F(ChatWindowOnlineTest, AcceptedSearchEndsWhenTheHubIsLost) {
    // The fixture's long time-out stays in force here, so the search is ended by the lost
    // connection and not by waiting too long, as the different message key shows.
    sim.SetAnswering(Hub::Chat, false);
    SearchButton()->click();
    ASSERT_FALSE(RequestBody(sim, 300).is_null());
    sim.SendRawMessage(
        Hub::Chat,
        std::string(R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})") + '\x1e');
    // Once the acceptance has been handled, the agent goes away.
    ASSERT_TRUE(
        WaitFor([&] { return log.Contains("info Specialist search accepted; waiting for the list"); }));
    // Dropping the connection before the acceptance was handled would fail the request itself,
    // which is another path than the wait for the list tested here.
    sim.DropConnections(Hub::Chat);
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorAgentConnectionLost")});
    EXPECT_FALSE(Spinner()->isSpinning());
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(ChatWindowOnlineTest, MessageTooLongForTheHubIsNeverSent) {
    const Specialist specialist = OpenFresh();
    // Escaped twice on its way: over the hub's record limit, though far shorter than it.
    const QString tooLong(8500, QLatin1Char('"'));
    // A quote becomes two characters in the inner JSON and four in the outer one, so 8,500 quotes
    // take about 34,000 characters on the wire. The 7,000 sent further down take about 28,000 and
    // still fit.
    TypeAndSend(tooLong);
    ASSERT_TRUE(WaitFor([&] { return !watcher.Seen().isEmpty(); }));
    EXPECT_EQ(watcher.Seen(), QStringList{QStringLiteral("ErrorChatMessageTooLong")});
    EXPECT_EQ(view->MessageEdit()->text(), tooLong);
    EXPECT_TRUE(view->MessageEdit()->isEnabled());

    // The connection is still there and a long message that fits is sent and answered.
    watcher.Clear();
    TypeAndSend(QString(7000, QLatin1Char('"')));
    ASSERT_FALSE(RequestBody(sim, 200).is_null());
    ASSERT_TRUE(WaitFor([&] { return view->MessageEdit()->isEnabled(); }));
    EXPECT_TRUE(watcher.Seen().isEmpty()) << watcher.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(view->MessageEdit()->text().isEmpty());
    const auto records = sim.Records().Snapshot();
    // Two messages were typed but just one may have reached the agent. The connection count below
    // shows that the refusal was made in the window and did not cost the connection.
    EXPECT_EQ(std::count_if(records.begin(), records.end(), RequestWithTypeCode(Hub::Chat, 200)), 1);
    EXPECT_EQ(sim.ConnectionCount(Hub::Chat), 1U);
    (void)specialist;
}

// ---- Hostile messages and names, through the hub ----

// "{picture}" stands for a local picture that would show red if it were read, "{pipe}" for a named
// pipe that tells whether anything opened it.
struct HostileCase {
    // Becomes the last part of the gtest name, so it has to be unique and made only of ASCII
    // letters, digits and underscores.
    const char* name;
    // The name shown for the specialist, not the account name; the test makes a unique account
    // name itself.
    std::string userName;
    std::string message;
};

std::string Repeated(const std::string& part, int times) {
    std::string text;
    // With zero or a negative count the loop does not run and the text is empty. Twenty times the
    // 15 characters of "<table><tr><td>" gives 300.
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

std::string Filled(std::string text, const QString& picture, const QString& pipe) {
    for (const auto& [mark, value] :
         {std::pair<std::string, QString>{"{picture}", picture}, {"{pipe}", pipe}}) {
        // Replaces each occurrence, searching from the start again every time. The value must not
        // contain the mark itself, or the loop would not end; text without marks comes back
        // unchanged.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, mark.size(), value.toStdString());
        }
    }
    return text;
}

// Takes over the online fixture, so every case starts with its own simulator and window.
class HostileMessageTest : public ChatWindowOnlineTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileMessageTest, IsShownAsWrittenQuicklyAndReadsNothing) {
    // Declared before the probe and therefore destroyed after it: the directory with the picture
    // and the pipe stays until both are out of use.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain red square is easy to find in a screenshot: even if it were drawn small, it would
    // leave pixels that the count below picks up.
    QImage red(300, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(picture));
    FifoReadProbe probe(dir.filePath(QStringLiteral("pipe.png")));
    ASSERT_TRUE(probe.Made());

    // Gives each case a specialist not seen before, so its message opens a new conversation and
    // the list grows by exactly one row.
    static int counter = 0;
    const Specialist specialist{Filled(GetParam().userName, picture, probe.Path()), 9,
                                "hostile" + std::to_string(++counter), true};
    const std::string message = Filled(GetParam().message, picture, probe.Path());
    window->show();
    // The list may already hold conversations of earlier tests, so rows are counted from here.
    // With three rows before, the new one has index 3.
    const int rowsBefore = view->ConversationCount();

    QElapsedTimer timer;
    timer.start();
    sim.SendChatMessage(specialist, message);
    // A hang would show here; how long it takes is a matter for the benchmarks. The message makes
    // a row of its own, which the user then opens.
    ASSERT_TRUE(WaitFor([&] { return view->ConversationCount() == rowsBefore + 1; }, 20000));
    // The times are only recorded as test properties; no limit is checked apart from the 20
    // seconds of the wait above.
    const qint64 receivedMs = timer.elapsed();
    const int row = rowsBefore;
    // The row has to be scrolled into view first, as visualRect would otherwise lie outside the
    // visible part and the picture would not show it.
    view->Conversations()->scrollTo(view->Conversations()->model()->index(row, 0));
    const QImage rowImage =
        view->Conversations()
            ->viewport()
            ->grab(view->Conversations()->visualRect(view->Conversations()->model()->index(row, 0)))
            .toImage();
    timer.restart();
    window->OnItemActivated(view->Conversations()->model()->index(row, 0));
    // Opening the conversation fills the list before the call returns, so the message is expected
    // without a wait.
    ASSERT_EQ(view->Texts().size(), 1);
    // Grabbing makes the list paint itself, so reading a picture at drawing time would also be
    // caught by the checks below.
    const QImage shown = view->ChatList()->viewport()->grab().toImage();
    RecordProperty("receive_ms", static_cast<int>(receivedMs));
    RecordProperty("open_and_paint_ms", static_cast<int>(timer.elapsed()));

    // The text as written, after its time line.
    EXPECT_TRUE(view->Texts()[0].endsWith(QLatin1Char('\n') + QString::fromStdString(message)));
    // What a screen reader reads names the specialist.
    const QString spoken = view->ChatList()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    // Only the first 40 characters are compared, which leaves room for a very long name to be
    // shortened.
    EXPECT_TRUE(spoken.startsWith(QString::fromStdString(specialist.name).left(40)))
        << spoken.left(80).toStdString();
    // Nothing named in the text or the name was opened or drawn.
    EXPECT_FALSE(probe.Opened());
    const auto redPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The limits allow for slight changes of colour: pure red (255, 0, 0) counts,
                // while white does not because its green is 255.
                count += qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(redPixels(shown), 0);
    EXPECT_EQ(redPixels(rowImage), 0);
    // The row shows the name and the preview as plain text, bounded and on one line.
    for (const int role : {ConversationListModel::kNameRole, ConversationListModel::kPreviewRole}) {
        const QString text = view->RowText(row, role);
        // One character more than the limit is allowed for the ellipsis that marks a shortened
        // text.
        EXPECT_LE(text.size(), kMaxLabelCharacters + 1) << role;
        EXPECT_FALSE(text.contains(QLatin1Char('\n'))) << role;
    }
    const QString upperName = QString::fromStdString(specialist.name).toUpper();
    const QString nameShown = view->RowText(row, ConversationListModel::kNameRole);
    // The row shows the name in capitals and perhaps cut. A closing ellipsis is taken off and the
    // rest must be the beginning of the full name: "Der Irada" appears as "DER IRADA" and loses
    // nothing.
    EXPECT_TRUE(upperName.startsWith(nameShown.chopped(nameShown.endsWith(QChar(0x2026)) ? 1 : 0)))
        << nameShown.toStdString();
    EXPECT_TRUE(watcher.Seen().isEmpty());
}

// The cases cover nested markup, references to files in tags and styles, great length, and scripts
// or signs that are hard to lay out, in the name as well as the message. Reading /dev/zero would
// not come to an end, so following that reference would show as a hang.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMessageTest,
    testing::Values(
        HostileCase{"NestedTables", "Der Irada", Repeated("<table><tr><td>", 20) + "x"},
        HostileCase{"NestedTablesInTheName", Repeated("<table><tr><td>", 20) + "x", "hello"},
        HostileCase{"LocalPicture", "<img src=\"{picture}\">Der",
                    "<img src=\"{picture}\"><img src=\"{pipe}\">"},
        HostileCase{"PipeInTheName", "<img src=\"{pipe}\">", "<img src=\"{pipe}\">"},
        HostileCase{"DevZero", "<img src=\"/dev/zero\">", "<img src=\"/dev/zero\">hello"},
        HostileCase{"CssUrl", "<p style=\"background-image: url({pipe})\">Der</p>",
                    "<style>@import url({pipe});</style><p style=\"background-image: url({picture})\">x</p>"},
        HostileCase{"SixtyThousandLetterName", std::string(60000, 'w'), "hello"},
        HostileCase{"ThirtyTwoKilobytesOfQuotes", "Der Irada", std::string(32 * 1024, '"')},
        HostileCase{"RightToLeftAndCombining",
                    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
                    "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D " + Repeated("e\xCC\x81\xCC\x82\xCC\x83", 500) +
                        "\xE2\x80\xAE" + "reversed" + Repeated("a\xCC\x81", 2000)},
        HostileCase{"Emoji", "\xF0\x9F\x98\x80 Der",
                    Repeated("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                             "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7",
                             400)}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });
