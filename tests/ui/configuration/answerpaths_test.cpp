// The ways a window asks the agent on behalf of the user (a session answer, an update answer, a
// chat message, a specialist search), each against an agent that answers late, fails, loses the
// connection before it answers, or restarts between the question and the answer: what the user
// is shown, exactly what the agent received, and that the window kept taking the agent's pushes
// while it waited.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "Communication/reconnectpolicy.h"
#include "Entities/Chat/conversation.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/lynmainwindow.h"
#include "Views/waitingspinnerwidget.h"
#include "agentsimulator.h"
#include "configuration/configtesthelpers.h"
#include "configuration/messagedialogcloser.h"
#include "configuration/simulatedagent.h"
#include "fakes/logcapture.h"
#include "fakes/shortreconnectpolicy.h"

using nlohmann::json;
using tavero::orv::agentsim::Base64Encode;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::InvocationOf;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::SetReconnectPolicy;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using namespace std::chrono_literals;

namespace {

// The way decides which hub answers, which hub method is expected, which widget the test works and
// how it tells that the outcome is back.
enum class Way { SessionAnswer, UpdateAnswer, ChatSend, ChatSearch };

// The fault decides what the agent is told to do and when: the first three are set up before the
// user acts, while a restart comes after the chat request or, for a question, in place of an
// answer.
enum class Fault {
    SlowAnswer,       // the agent answers a while after the request
    ErrorCompletion,  // the agent answers with {"type":3,...,"error":"..."}
    ConnectionLost,   // the request reached the agent; its hub dropped before the answer
    AgentRestarted,   // every connection ends between the question and the answer
};

// One row of the table. The received arguments and the notices are compared whole, so an empty
// list there demands that nothing arrived or that nothing was shown; an empty log text demands
// nothing.
struct AnswerCase {
    const char* name;
    Way way;
    Fault fault;
    // The arguments of the agent's hub method for this way, in arrival order.
    std::vector<json> received;
    // The dialog texts in the order they appeared. For a chat message, an empty list also means
    // that it counts as sent and that the edit must be empty afterwards.
    QStringList notices;
    // Logged at some point (prefix of "<level> <text>"); empty: nothing required.
    std::string logged;
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) {
    return out << c.name;
}

// Used twice: the agent is told to fail with this text, and the log is then expected to carry it
// after the window's own prefix.
constexpr const char* kAgentFailure = "An unexpected error occurred invoking the method on the server.";
// The identifier q-1 has to come back in the session answer, and it also appears in the log line
// expected when the request is withdrawn.
const std::string kQuestion = R"({"Identifier":"q-1","UserName":"Ana Lima"})";
const json kSessionAnswer = {{"Identifier", "q-1"}, {"IsConfirmed", true}};
const json kUpdateAnswer = {{"AcceptedUpdate", true}};
// The inner request is a string holding JSON, so it is compared character by character: key order
// and spacing count there, unlike in the outer object. The user, name and tenant are those of the
// conversation that SetUp loads.
const json kChatEnvelope = {
    {"TypeCode", 200},
    {"Request", R"({"Message":"hello there","Tenant":"3","UserId":"aperez","UserName":"Der Irada"})"}};
const json kSearchEnvelope = {{"TypeCode", 300},
                              {"Request", R"({"ColumnOrder":"name","PageSize":20,"Search":"a"})"}};
// These are the dialog texts as the message closer records them, and they are matched literally.
constexpr const char* kLost = "ErrorAgentConnectionLost";
constexpr const char* kFailed = "ApplicationFailed";
constexpr const char* kExpired = "ErrorConfirmationRequestExpired";

// Runs a real main window, and for the chat ways a chat window too, against a simulated agent in
// the same process. The helpers translate the case's way into hub, method, widget and type code,
// so that a single test body serves the whole table.
class AnswerPathTest : public testing::TestWithParam<AnswerCase> {
protected:
    // The reconnect policy is replaced before any window exists, so the connections are made under
    // the short one. The chat window comes last, once the main window has shown that it hears the
    // agent.
    void SetUp() override {
        savedPolicy_ = CurrentReconnectPolicy();
        // Short delays let dropped hubs come back within the waits of the test.
        SetReconnectPolicy(ShortReconnectPolicy({0ms, 100ms}));
        ASSERT_TRUE(agent_.Started());
        window_ = std::make_unique<LynMainWindow>(agent_.Port());
        const QString version = QString::fromStdString(agent_.Sim().Values().version);
        // The label showing the agent's version proves that a value has travelled from the agent
        // to the window, so later pushes have a working path.
        ASSERT_TRUE(configtest::WaitFor([&] { return Label("VersionNumberLabel")->text() == version; }));
        if (IsChat()) {
            chat_ = std::make_unique<ChatMainWindow>(agent_.Port(), nullptr);
            ASSERT_TRUE(configtest::WaitFor([&] { return chat_->IsChatHubConnected(); }));
            // This conversation supplies the recipient of the message that Act sends; its values
            // reappear in kChatEnvelope.
            const Conversation conversation("aperez", "Der Irada", "3", LastChatMessage{});
            chat_->AddConversationToUi(conversation);
            chat_->LoadConversationMessages(conversation);
        }
    }
    // Both windows go before the old policy returns, so neither lives on under a policy it was not
    // started with. It also ends them while the agent is still there.
    void TearDown() override {
        chat_.reset();
        window_.reset();
        SetReconnectPolicy(savedPolicy_);
    }

    bool IsChat() const { return GetParam().way == Way::ChatSend || GetParam().way == Way::ChatSearch; }
    // Both chat ways fall to the default and share one hub, which is why Received has to tell them
    // apart by type code.
    Hub AnsweringHub() const {
        switch (GetParam().way) {
            case Way::SessionAnswer:
                return Hub::Authorization;
            case Way::UpdateAnswer:
                return Hub::Updates;
            default:
                return Hub::Chat;
        }
    }
    const char* Target() const { return IsChat() ? "ProcessRequest" : "SendResponse"; }
    QLabel* Label(const char* name) const { return window_->findChild<QLabel*>(QString::fromLatin1(name)); }
    // Null until the main window has created the question window, so Ask checks for that first.
    // The window can still be found after it is hidden, which Outstanding relies on.
    QWidget* Question() const {
        if (GetParam().way == Way::SessionAnswer) {
            return window_->findChild<ConfirmUserWindow*>();
        }
        return window_->findChild<ConfirmUpdateWindow*>();
    }
    QLineEdit* ChatEdit(const char* name) const {
        return chat_->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    WaitingSpinnerWidget* Spinner() const { return chat_->findChild<WaitingSpinnerWidget*>(); }

    // Puts the question on the screen, with its hub up.
    void Ask() {
        // The push type selects the question: 1900 carries the session request as Base64 of its
        // JSON, and 1902 brings up the update question with an empty payload.
        if (GetParam().way == Way::SessionAnswer) {
            agent_.Sim().Push(Hub::User, 1900, Base64Encode(kQuestion));
        } else {
            agent_.Sim().Push(Hub::User, 1902, "");
        }
        ASSERT_TRUE(configtest::WaitFor([&] { return Question() != nullptr && Question()->isVisible(); }));
        // The answer travels on a different hub from the question. Waiting for that connection
        // keeps a fault set on the hub from being mixed up with a hub that was not up yet.
        ASSERT_TRUE(agent_.Sim().WaitForConnections(AnsweringHub(), 1, 5s));
    }
    // What the user does; for the questions, the question is answered.
    void Act() {
        // Returns without waiting for any outcome, so the caller can watch the window while the
        // request is under way.
        switch (GetParam().way) {
            case Way::SessionAnswer:
            case Way::UpdateAnswer:
                Question()->findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
                return;
            case Way::ChatSend:
                ChatEdit("MessageLineEdit")->setText(QStringLiteral("hello there"));
                QTest::keyClick(ChatEdit("MessageLineEdit"), Qt::Key_Return);
                return;
            case Way::ChatSearch:
                ChatEdit("SearchSpecialistUser")->setText(QStringLiteral("a"));
                QTest::keyClick(ChatEdit("SearchSpecialistUser"), Qt::Key_Return);
                return;
        }
    }
    // The outcome of the user's action has not come back yet.
    bool Outstanding() const {
        // Each way has its own sign of waiting: a question not yet settled, a message edit that is
        // disabled, or a spinner that turns. For the questions this is also true before the user
        // has answered, so it needs the question window to exist.
        switch (GetParam().way) {
            case Way::SessionAnswer:
                return !window_->findChild<ConfirmUserWindow*>()->IsSettled();
            case Way::UpdateAnswer:
                return !window_->findChild<ConfirmUpdateWindow*>()->IsSettled();
            case Way::ChatSend:
                return !ChatEdit("MessageLineEdit")->isEnabled();
            case Way::ChatSearch:
                return Spinner()->isSpinning();
        }
        return false;
    }
    // The arguments of this way's requests the agent received.
    std::vector<json> Received() {
        // Built afresh from all that the agent has recorded on the hub, so a request sent again
        // after a reconnect would appear as a second entry and fail the comparison with the table.
        std::vector<json> found;
        for (const auto& invocation : agent_.Invocations(AnsweringHub())) {
            if (invocation.at("target") != Target()) {
                continue;
            }
            const json& argument = invocation.at("arguments").at(0);
            // Both chat ways call ProcessRequest, so the type code separates them: 200 for a
            // message, 300 for a search. A chat request without a code reads as 0 and is left out;
            // the questions skip this test because their arguments carry no code.
            if (!IsChat() || argument.value("TypeCode", 0) == (GetParam().way == Way::ChatSend ? 200 : 300)) {
                found.push_back(argument);
            }
        }
        return found;
    }
    // The request has reached the agent (the window's thread goes on meanwhile: it sends it).
    bool Arrived() {
        return configtest::WaitFor([&] {
            // The zero wait makes this a single look at the records. The repeating is left to the
            // outer wait, because a longer block here would hold up the very thread that has to
            // send the request.
            return agent_.Sim().Records().WaitFor(InvocationOf(AnsweringHub(), Target()), 0ms).has_value();
        });
    }
    // A version pushed now shows. After a restart the user hub may still be on its way back, and
    // the version read on the new connection may overwrite the marker: it is pushed again then.
    bool Settle() {
        const QString marker = QStringLiteral("marker");
        // Twenty tries of up to 500 ms each give the user hub about ten seconds to return. A
        // marker that was pushed too early or overwritten costs one try, not the test.
        for (int attempt = 0; attempt < 20; ++attempt) {
            agent_.Sim().Push(Hub::User, 1700, marker.toStdString());
            if (configtest::WaitFor([&] { return Label("VersionNumberLabel")->text() == marker; }, 500)) {
                return true;
            }
        }
        return false;
    }
    // A state push reaches the badge while the request is still outstanding.
    void ExpectBadgeFollowsWhileWaiting() {
        // The state pushed is the opposite of the one shown, so the label has to change for the
        // wait to succeed: from OnlineState it pushes 0 and expects OfflineState, from anything
        // else it pushes 1 and expects OnlineState.
        const QString before = Label("StateLabel")->text();
        const int state = before == QStringLiteral("OnlineState") ? 0 : 1;
        agent_.Sim().SetState(state);
        const QString after = state == 1 ? QStringLiteral("OnlineState") : QStringLiteral("OfflineState");
        EXPECT_TRUE(configtest::WaitFor([&] { return Label("StateLabel")->text() == after; }));
        // Checked after the badge has changed: if the request is still open now, the push was
        // handled during the wait and not after it.
        EXPECT_TRUE(Outstanding()) << "the answer came before the badge changed";
    }

    // Members are built in this order and destroyed in reverse, so the timeouts, the dialog closer
    // and the log capture are in place before the agent starts and remain until it has gone.
    configtest::ScopedAgentTimeouts timeouts_{5};
    configtest::MessageDialogCloser notices_;
    tavero::orv::testing::LogCapture log_;
    configtest::SimulatedAgent agent_;
    ReconnectPolicy savedPolicy_;
    std::unique_ptr<LynMainWindow> window_;
    std::unique_ptr<ChatMainWindow> chat_;
};

// Each case goes through the same stages: bring up the question if there is one, apply the fault
// around the user's action, wait until the outcome is in and the hubs are back, and only then
// compare what was received and shown.
TEST_P(AnswerPathTest, UserSeesTheOutcomeAndTheAgentReceivesEachRequestOnce) {
    const AnswerCase& c = GetParam();
    if (!IsChat()) {
        Ask();
        // A failed ASSERT inside Ask leaves only Ask, so the test has to stop itself here; going
        // on would use a question window that may be null.
        if (HasFatalFailure()) {
            return;
        }
    }
    switch (c.fault) {
        case Fault::SlowAnswer:
            // Set before the action so that it covers this answer. The 1500 ms are the time in
            // which the badge has to follow.
            agent_.Sim().SetAnswerDelay(AnsweringHub(), 1500ms);
            Act();
            ExpectBadgeFollowsWhileWaiting();
            break;
        case Fault::ErrorCompletion:
            // Fails one answer only, so a second request would be answered normally and show up in
            // Received.
            agent_.Sim().FailAnswers(AnsweringHub(), 1, kAgentFailure);
            Act();
            break;
        case Fault::ConnectionLost:
            // With answers held back, the request stays open until the connection is dropped, so
            // the loss cannot come after an answer.
            agent_.Sim().SetAnswering(AnsweringHub(), false);
            Act();
            // The drop must wait for this: otherwise the connection could end before the request
            // was out, and the agent would have received nothing.
            ASSERT_TRUE(Arrived());
            ExpectBadgeFollowsWhileWaiting();
            agent_.Sim().DropConnections(AnsweringHub());
            // Answers resume before the hub is awaited again, so a request repeated on the new
            // connection would meet a working agent.
            agent_.Sim().SetAnswering(AnsweringHub(), true);
            break;
        case Fault::AgentRestarted:
            if (IsChat()) {
                // The request is out; the agent goes before it answers.
                agent_.Sim().SetAnswering(Hub::Chat, false);
                Act();
                ASSERT_TRUE(Arrived());
                // Without a hub argument the connections of every hub end, not just the chat
                // hub's.
                agent_.Sim().DropConnections();
                agent_.Sim().SetAnswering(Hub::Chat, true);
            } else {
                // The question is on the screen; the agent that asked it goes.
                agent_.Sim().DropConnections();
                // Act is not called in this branch: the window has to take the question down by
                // itself, which is why these rows expect no received answer and the expiry notice.
                EXPECT_TRUE(configtest::WaitFor([&] { return !Question()->isVisible(); }));
            }
            break;
    }

    // For a question withdrawn by a restart this means that it counts as settled although nobody
    // answered it.
    EXPECT_TRUE(configtest::WaitFor([&] { return !Outstanding(); }));
    // At least as many notices end the wait, so a surplus one does not hang it; the exact
    // comparison further down catches that.
    EXPECT_TRUE(configtest::WaitFor([&] { return notices_.Seen().size() >= c.notices.size(); }));
    if (!c.logged.empty()) {
        EXPECT_TRUE(configtest::WaitFor([&] { return log_.Contains(c.logged); })) << c.logged;
    }
    // Every hub back, and the agent has answered something asked after all of it: anything sent
    // again on the new connections would be there by now.
    EXPECT_TRUE(agent_.Sim().WaitForConnections(AnsweringHub(), 1, 5s));
    // A marker that makes the round trip shows that the user hub is back and the window is
    // handling pushes again, so the comparisons below see a finished state.
    EXPECT_TRUE(Settle());
    if (!IsChat()) {
        // Whatever the outcome, even a failed answer, the question must be off the screen and must
        // stay settled.
        EXPECT_TRUE(configtest::WaitFor([&] { return !Question()->isVisible(); }));
        EXPECT_FALSE(Outstanding());
    }

    // Comes after Settle on purpose: compared earlier, a repeated request could still be on its
    // way and be missed.
    EXPECT_EQ(Received(), c.received);
    EXPECT_EQ(notices_.Seen(), c.notices);
    if (c.way == Way::ChatSend) {
        // A message that failed stays in the edit so that the user can send it again; one that was
        // sent leaves it empty.
        const bool sent = c.notices.isEmpty();
        EXPECT_EQ(ChatEdit("MessageLineEdit")->text(), sent ? QString() : QStringLiteral("hello there"));
    }
}

// Both begin with the log level, as the captured lines do. The error completion rows append the
// agent's text, while the lost connection rows use the bare prefix and so leave the reason open.
const std::string kUserError = "error Error sending confirm user response: ";
const std::string kUpdateError = "error Error sending confirm update response: ";

// Four ways by four faults make sixteen rows. In the restart rows the questions expect nothing
// received, since the agent went before an answer, but the chat ways expect one envelope, since
// the request was already out. The names become test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerPathTest,
    testing::Values(AnswerCase{"SessionAnswerSlow",
                               Way::SessionAnswer,
                               Fault::SlowAnswer,
                               {kSessionAnswer},
                               {},
                               "debug Confirm user response result: "},
                    AnswerCase{"SessionAnswerErrorCompletion",
                               Way::SessionAnswer,
                               Fault::ErrorCompletion,
                               {kSessionAnswer},
                               {},
                               kUserError + kAgentFailure},
                    AnswerCase{"SessionAnswerConnectionLost",
                               Way::SessionAnswer,
                               Fault::ConnectionLost,
                               {kSessionAnswer},
                               {},
                               kUserError},
                    AnswerCase{"SessionAgentRestarted",
                               Way::SessionAnswer,
                               Fault::AgentRestarted,
                               {},
                               {kExpired},
                               "warning Support session request q-1 withdrawn"},
                    AnswerCase{"UpdateAnswerSlow",
                               Way::UpdateAnswer,
                               Fault::SlowAnswer,
                               {kUpdateAnswer},
                               {},
                               "debug Confirm update response result: "},
                    AnswerCase{"UpdateAnswerErrorCompletion",
                               Way::UpdateAnswer,
                               Fault::ErrorCompletion,
                               {kUpdateAnswer},
                               {},
                               kUpdateError + kAgentFailure},
                    AnswerCase{"UpdateAnswerConnectionLost",
                               Way::UpdateAnswer,
                               Fault::ConnectionLost,
                               {kUpdateAnswer},
                               {},
                               kUpdateError},
                    AnswerCase{"UpdateAgentRestarted",
                               Way::UpdateAnswer,
                               Fault::AgentRestarted,
                               {},
                               {kExpired},
                               "warning Update question withdrawn"},
                    AnswerCase{"ChatSendSlow", Way::ChatSend, Fault::SlowAnswer, {kChatEnvelope}, {}, ""},
                    AnswerCase{"ChatSendErrorCompletion",
                               Way::ChatSend,
                               Fault::ErrorCompletion,
                               {kChatEnvelope},
                               {kFailed},
                               std::string("error Error sending chat message: ") + kAgentFailure},
                    AnswerCase{"ChatSendConnectionLost",
                               Way::ChatSend,
                               Fault::ConnectionLost,
                               {kChatEnvelope},
                               {kLost},
                               "error Error sending chat message: "},
                    AnswerCase{"ChatSendAgentRestarted",
                               Way::ChatSend,
                               Fault::AgentRestarted,
                               {kChatEnvelope},
                               {kLost},
                               "error Error sending chat message: "},
                    AnswerCase{"ChatSearchSlow",
                               Way::ChatSearch,
                               Fault::SlowAnswer,
                               {kSearchEnvelope},
                               {},
                               "info Message in chat search slot: "},
                    AnswerCase{"ChatSearchErrorCompletion",
                               Way::ChatSearch,
                               Fault::ErrorCompletion,
                               {kSearchEnvelope},
                               {kFailed},
                               std::string("error Error sending user list request: ") + kAgentFailure},
                    AnswerCase{"ChatSearchConnectionLost",
                               Way::ChatSearch,
                               Fault::ConnectionLost,
                               {kSearchEnvelope},
                               {kLost},
                               "error Error sending user list request: "},
                    AnswerCase{"ChatSearchAgentRestarted",
                               Way::ChatSearch,
                               Fault::AgentRestarted,
                               {kSearchEnvelope},
                               {kLost},
                               "error Error sending user list request: "}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
