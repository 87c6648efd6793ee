// The session and update confirmation windows against the simulated agent: what they answer, on
// which hub and through which method.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <QTimer>
#include <deque>
#include <functional>
#include <ostream>

#include "Services/agentreply.h"
#include "Views/confirmationhub.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "configuration/configtesthelpers.h"
#include "configuration/simulatedagent.h"
#include "fakes/freeport.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"

using nlohmann::json;
using tavero::orv::agentsim::EncodeSessionRequest;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::SessionRequest;
using tavero::orv::communication::RequestFailure;
using tavero::orv::services::AgentReply;
using namespace std::chrono_literals;

namespace {

// The windows are local to each test body, so they are destroyed before the agent they are
// connected to, which is a member here.
class ConfirmationWindowTest : public testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so the tests can use the
    // agent's port without checking it again.
    void SetUp() override { ASSERT_TRUE(agent_.Started()); }

    // click() runs the connected slots before it returns, so a test can check right after this
    // call that the window is hidden. The name must be that of an existing button, since the
    // result of findChild() is used unchecked.
    void Click(QDialog& window, const char* button) {
        window.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    // Members are built in this order and destroyed in reverse, so the time-outs are in place
    // before the agent is built and last until it is gone.
    configtest::ScopedAgentTimeouts timeouts_{5};
    ModalDialogWatcher watcher_;
    configtest::SimulatedAgent agent_;
};

// The windows take the encoded request as a QString. The fields are given in the order identifier,
// name, mail, phone.
QString Message(const SessionRequest& request) {
    return QString::fromStdString(EncodeSessionRequest(request));
}

// Both windows use the same two button names, so one pair of cases serves the session test and the
// update test.
struct AnswerCase {
    const char* button;
    bool confirmed;
};

class ConfirmationAnswerTest : public ConfirmationWindowTest,
                               public testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfirmationAnswerTest, AnswersWithTheIdentifierAloneOnTheAuthorizationHub) {
    // The log capture has to exist before the window, because the message is decoded while the
    // window is being built and its log line is counted below.
    tavero::orv::testing::LogCapture log;
    ConfirmUserWindow window(Message({"req-17", "ana lima", "ana@example.org", "+55 11"}), agent_.Port(),
                             nullptr, true);
    // With the hub already up, the click below sends its answer at once and does not have to wait
    // for a connection.
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsConnected(); }));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text(),
              QStringLiteral("ANA LIMA"));
    EXPECT_EQ(log.Count("info Decoded message: "), 1);

    Click(window, GetParam().button);
    // Gone at once; the agent's answer comes later.
    EXPECT_FALSE(window.isVisible());
    // Hiding the window does not prove that the answer arrived. The answers and the result line in
    // the log are checked only once the window has settled.
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsSettled(); }));

    // The outermost braces are the vector, the next pair is the one JSON object in it, and the
    // inner ones are its key and value pairs. The name, mail and phone of the request must not
    // come back in the answer.
    EXPECT_EQ(agent_.Sim().ConfirmationAnswers(),
              std::vector<json>({{{"Identifier", "req-17"}, {"IsConfirmed", GetParam().confirmed}}}));
    const auto invocations = agent_.Invocations(Hub::Authorization);
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].at("target"), "SendResponse");
    EXPECT_EQ(invocations[0].at("arguments").size(), 1u);
    EXPECT_TRUE(agent_.Invocations(Hub::User).empty());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(log.Count("debug Confirm user response result: "), 1);
    EXPECT_TRUE(watcher_.Seen().isEmpty());
}

TEST_P(ConfirmationAnswerTest, UpdateAnswerGoesToTheUpdatesHub) {
    tavero::orv::testing::LogCapture log;
    ConfirmUpdateWindow window(agent_.Port(), nullptr, true);
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsConnected(); }));
    // Shown by the test itself, so that the check after the click proves that the click hid the
    // window.
    window.show();

    Click(window, GetParam().button);
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsSettled(); }));

    EXPECT_EQ(agent_.Sim().ConfirmationAnswers(),
              std::vector<json>({{{"AcceptedUpdate", GetParam().confirmed}}}));
    const auto invocations = agent_.Invocations(Hub::Updates);
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].at("target"), "SendResponse");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(log.Count("debug Confirm update response result: "), 1);
}

// Two cases for two tests make four runs; their names end in "Accept" or "Refuse" instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Buttons, ConfirmationAnswerTest,
                         testing::Values(AnswerCase{"OkPushButton", true},
                                         AnswerCase{"CancelPushButton", false}),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                             return std::string(info.param.confirmed ? "Accept" : "Refuse");
                         });

// The newer request replaces the older one whole: its identifier, and no name it does not carry.
TEST_F(ConfirmationWindowTest, AnswerCarriesTheNewestIdentifier) {
    ConfirmUserWindow window(Message({"first", "ana", "", ""}), agent_.Port(), nullptr, true);
    // Written by hand so that the JSON has no "UserName" key at all. It is loaded before the wait
    // for the hub, as loading a request needs no connection.
    window.SetConfirmUserData(QString::fromLatin1(QByteArray(R"({"Identifier":"second"})").toBase64()));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text(), QString());
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsConnected(); }));
    Click(window, "OkPushButton");
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsSettled(); }));
    EXPECT_EQ(agent_.Sim().ConfirmationAnswers(),
              std::vector<json>({{{"Identifier", "second"}, {"IsConfirmed", true}}}));
}

TEST_F(ConfirmationWindowTest, UnansweredSessionAnswerIsLoggedAndTheWindowClosesAllTheSame) {
    // Takes the place of the fixture's value of 5 until the end of this test, so that the missing
    // reply is reported soon.
    configtest::ScopedAgentTimeouts shortRequests(1);
    tavero::orv::testing::LogCapture log;
    ConfirmUserWindow window(Message({"x", "ana", "", ""}), agent_.Port(), nullptr, true);
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsConnected(); }));
    // Turned off only after the hub is connected, so that what stays unanswered is the click's own
    // request.
    agent_.Sim().SetAnswering(Hub::Authorization, false);
    Click(window, "OkPushButton");
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(configtest::WaitFor(
        [&] { return log.Contains("error Error sending confirm user response: Request timeout"); }));
    EXPECT_EQ(log.Count("error Error sending confirm user response: Request timeout"), 1);
    // An answer that was sent but never completed is only logged. The user gets no dialog for it,
    // unlike for a hub that never comes up.
    EXPECT_TRUE(watcher_.Seen().isEmpty());
    agent_.Sim().SetAnswering(Hub::Authorization, true);
}

TEST_F(ConfirmationWindowTest, UnansweredUpdateAnswerIsLoggedAndTheWindowClosesAllTheSame) {
    configtest::ScopedAgentTimeouts shortRequests(1);
    tavero::orv::testing::LogCapture log;
    ConfirmUpdateWindow window(agent_.Port(), nullptr, true);
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsConnected(); }));
    window.show();
    // As in the session test, the agent goes silent only once the hub is up, so the time-out is
    // that of the answer and not of the connection.
    agent_.Sim().SetAnswering(Hub::Updates, false);
    Click(window, "OkPushButton");
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(configtest::WaitFor(
        [&] { return log.Contains("error Error sending confirm update response: Request timeout"); }));
    EXPECT_EQ(log.Count("error Error sending confirm update response: Request timeout"), 1);
    agent_.Sim().SetAnswering(Hub::Updates, true);
}

TEST_F(ConfirmationWindowTest, UpdateWindowNoticesALostConnection) {
    ConfirmUpdateWindow window(agent_.Port(), nullptr, true);
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsConnected(); }));
    ASSERT_TRUE(agent_.Sim().WaitForConnections(Hub::Updates, 1, 5s));  // its side of the handshake done
    // Dropping before the agent has registered the connection could find nothing to drop, and the
    // window would then stay connected.
    agent_.Sim().DropConnections(Hub::Updates);
    EXPECT_TRUE(configtest::WaitFor([&] { return !window.IsConnected(); }));
}

TEST_F(ConfirmationWindowTest, DestroyedWindowsStopTheirHubConnections) {
    {
        ConfirmUserWindow user(Message({"x", "ana", "", ""}), agent_.Port(), nullptr, true);
        ConfirmUpdateWindow update(agent_.Port(), nullptr, true);
        // Both connections must have been counted first; otherwise the zero counts at the end
        // could hold without anything having been closed.
        ASSERT_TRUE(agent_.Sim().WaitForConnections(Hub::Authorization, 1, 5s));
        ASSERT_TRUE(agent_.Sim().WaitForConnections(Hub::Updates, 1, 5s));
    }
    // Checked while the agent is still running, and with a wait, since the agent learns of the
    // closed connections only after the windows are gone.
    EXPECT_TRUE(configtest::WaitFor([&] {
        return agent_.Sim().ConnectionCount(Hub::Authorization) == 0 &&
               agent_.Sim().ConnectionCount(Hub::Updates) == 0;
    }));
}

// A hub whose replies the test scripts: each Invoke takes the next scripted reply, handed to the
// handler later, as the session does.
class ScriptedHub : public ConfirmationHub {
public:
    void Start() override { ++starts; }
    bool IsConnected() const override { return connected; }
    // Records each argument in order of sending and ignores the method name. With no scripted
    // reply left, the call succeeds with an empty JSON object, so a case lists only the replies
    // that differ from that.
    void Invoke(json argument, std::string_view, QObject* context,
                tavero::orv::services::ReplyHandler handler) override {
        written.push_back(std::move(argument));
        // Copied before pop_front() destroys the element it comes from.
        AgentReply reply =
            replies.empty() ? AgentReply::FromCompletion(json::object(), std::nullopt) : replies.front();
        if (!replies.empty()) {
            replies.pop_front();
        }
        // The handler runs from the event loop, after Invoke() has returned, and not at all if the
        // context object is destroyed first. The reply is captured by value because the local one
        // is gone by then.
        QTimer::singleShot(0, context, [handler = std::move(handler), reply] { handler(reply); });
    }
    void Connect() {
        // Set before the signal, so that a slot which asks IsConnected() already gets true.
        connected = true;
        Q_EMIT Connected();
    }

    bool connected = true;
    int starts = 0;
    std::deque<AgentReply> replies;
    std::vector<json> written;
};

// The call itself completes, but its result says "success": false. The window has to look into the
// result to log this as an error with the agent's message.
AgentReply Refused() {
    return AgentReply::FromCompletion({{"result", {{"success", false}, {"message", "REQUEST_NOT_FOUND"}}}},
                                      std::nullopt);
}
AgentReply NotWritten() {
    // The hub went between the check and the send: the session had no connection to write on.
    return AgentReply::FromFailure(RequestFailure::ConnectionLost, "");
}
// The same failure as in NotWritten(), but with a connection id set. That id alone tells an answer
// that was written, and must not be repeated, from one that never left.
AgentReply LostAfterWriting() {
    AgentReply reply = AgentReply::FromFailure(RequestFailure::ConnectionLost, "");
    reply.setConnectionId(3);
    return reply;
}

// The replies are used up in order, one for each write. The number of writes is the total over the
// whole test, including the one made by the click.
struct ScriptedCase {
    const char* name;
    std::vector<AgentReply> replies;
    bool hubComesBack;
    std::size_t writes;
    const char* logged;
};

std::ostream& operator<<(std::ostream& out, const ScriptedCase& c) {
    return out << c.name;
}

class ScriptedAnswerTest : public testing::TestWithParam<ScriptedCase> {};

TEST_P(ScriptedAnswerTest, OutcomeIsLoggedAndAnAnswerIsWrittenAgainOnlyWhenItNeverWent) {
    tavero::orv::testing::LogCapture log;
    ModalDialogWatcher watcher;
    // Declared before the window, which keeps a pointer to it, so that it is destroyed after the
    // window.
    ScriptedHub hub;
    hub.replies.assign(GetParam().replies.begin(), GetParam().replies.end());
    ConfirmUserWindow window(&hub, nullptr, true);
    window.SetRequest(
        *tavero::orv::entities::ConfirmUserRequest::Read(EncodeSessionRequest({"req-5", "ana", "", ""})));
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("OkPushButton"))->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hub.written.size(), 1u);  // at once, not after a wait
    if (GetParam().hubComesBack) {
        // The first attempt never left: the answer waits for the hub, and goes when it is back.
        ASSERT_TRUE(configtest::WaitFor(
            [&] { return log.Contains("warning Error sending confirm user response: "); }));
        // The hub goes down only after the first attempt has failed, and Connect() then brings it
        // back. The second write finds the script empty and gets the default success, which
        // settles the window with two writes in all.
        hub.connected = false;
        EXPECT_FALSE(window.IsSettled());
        hub.Connect();
    }
    ASSERT_TRUE(configtest::WaitFor([&] { return window.IsSettled(); }));
    EXPECT_EQ(hub.written.size(), GetParam().writes);
    // A repeated answer must be the same as the first, with the same identifier and the same
    // decision.
    for (const json& written : hub.written) {
        EXPECT_EQ(written, json({{"Identifier", "req-5"}, {"IsConfirmed", true}}));
    }
    EXPECT_TRUE(log.Contains(GetParam().logged)) << log.Text();
    EXPECT_TRUE(watcher.Seen().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptedAnswerTest,
    testing::Values(
        ScriptedCase{"Accepted", {}, false, 1, "debug Confirm user response result: {}"},
        // The agent's refusal is a failure of the answer, not an ordinary result.
        ScriptedCase{
            "Refused", {Refused()}, false, 1, "error Error sending confirm user response: REQUEST_NOT_FOUND"},
        ScriptedCase{"ErrorCompletion",
                     {AgentReply::FromFailure(RequestFailure::AgentError, "It broke")},
                     false,
                     1,
                     "error Error sending confirm user response: It broke"},
        ScriptedCase{"LostAfterItWasWritten",
                     {LostAfterWriting()},
                     false,
                     1,
                     "error Error sending confirm user response: "},
        ScriptedCase{"NeverWrittenGoesWhenTheHubIsBack",
                     {NotWritten()},
                     true,
                     2,
                     "debug Confirm user response result: "}),
    [](const testing::TestParamInfo<ScriptedCase>& info) { return std::string(info.param.name); });

// A long specialist name makes the question wider than its 400 pixels: it grows to both sides and
// stays centred where it was shown, also when the window is reused for the next request.
// (No watcher of modal dialogs here: it would close the question.)
TEST(ConfirmationWindowGeometryTest, QuestionGrowingForALongNameStaysCentred) {
    // No agent is needed, because showing a request does not depend on the hub.
    ConfirmUserWindow window(Message({"short", "ana", "", ""}), UnusedLoopbackPort(), nullptr, true);
    window.show();
    // Lets the pending show and layout events run, so that the centre and width are measured on
    // the window as shown.
    QCoreApplication::processEvents();
    const QPoint centre = window.frameGeometry().center();
    const int width = window.width();

    window.SetConfirmUserData(Message({"long", "maria da conceicao aparecida de souza oliveira", "", ""}));
    QCoreApplication::processEvents();
    EXPECT_GT(window.width(), width);
    // Allows for the rounding of whole pixels: a frame 400 wide at x 100 has its centre at 299,
    // and grown to 501 at x 50 it has it at 300. Growing by 100 to the right only would move the
    // centre by 50 and fail.
    EXPECT_LE((window.frameGeometry().center() - centre).manhattanLength(), 2)
        << window.frameGeometry().center().x() << " instead of " << centre.x();
}

}  // namespace
