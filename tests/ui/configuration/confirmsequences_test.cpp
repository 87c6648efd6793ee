// Confirmation sequences as the agent drives them: requests pushed on the user hub of a main
// window, answered with the windows' buttons or closed by the window manager, and the exact
// "SendResponse" arguments the agent received.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Communication/reconnectpolicy.h"
#include "Views/appmessagedialog.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/lynmainwindow.h"
#include "agentsimulator.h"
#include "configuration/configtesthelpers.h"
#include "configuration/messagedialogcloser.h"
#include "configuration/simulatedagent.h"
#include "fakes/shortreconnectpolicy.h"

using nlohmann::json;
using tavero::orv::agentsim::Base64Encode;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::InvocationOf;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::SetReconnectPolicy;
using namespace std::chrono_literals;

namespace {

enum class Act {
    Session,     // push 1900 with Base64 of `text`
    RawSession,  // push 1900 with `text` as it is
    Update,      // push 1902
    SessionOk,
    SessionCancel,
    SessionWmClose,
    UpdateNow,
    UpdateLater,
    UpdateWmClose,
    ExpectSessionShown,  // with `text` as the name shown
    ExpectSessionHidden,
    ExpectUpdateShown,
    ExpectUpdateHidden,
};

struct Step {
    Act act;
    std::string text;
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<json> answers;  // the "SendResponse" arguments, in arrival order
    QStringList notices;        // message dialogs shown
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c) {
    return out << c.name;
}

json Cancelled(const char* id) {
    return {{"Identifier", id}, {"IsConfirmed", false}};
}
json Confirmed(const char* id) {
    return {{"Identifier", id}, {"IsConfirmed", true}};
}
json Update(bool now) {
    return {{"AcceptedUpdate", now}};
}

class ConfirmationSequenceTest : public testing::TestWithParam<SequenceCase> {
protected:
    void SetUp() override {
        // A hub the agent turned down is tried again soon.
        savedPolicy_ = CurrentReconnectPolicy();
        SetReconnectPolicy(ShortReconnectPolicy({0ms, 100ms}));
        ASSERT_TRUE(agent_.Started());
        window_ = std::make_unique<LynMainWindow>(agent_.Port());
        // The agent answers the window's version request with a version message: once it shows,
        // it cannot overtake the markers.
        const QString version = QString::fromStdString(agent_.Sim().Values().version);
        ASSERT_TRUE(configtest::WaitFor([&] { return Version()->text() == version; }));
    }
    void TearDown() override {
        window_.reset();
        SetReconnectPolicy(savedPolicy_);
    }

    QLabel* Version() const { return window_->findChild<QLabel*>(QStringLiteral("VersionNumberLabel")); }
    // Every message pushed before has been handled once a version pushed after it shows.
    bool Settle() {
        const QString marker = QStringLiteral("marker-%1").arg(++markers_);
        agent_.Sim().Push(Hub::User, 1700, marker.toStdString());
        return configtest::WaitFor([&] { return Version()->text() == marker; });
    }
    ConfirmUserWindow* SessionWindow() const { return window_->findChild<ConfirmUserWindow*>(); }
    ConfirmUpdateWindow* UpdateWindow() const { return window_->findChild<ConfirmUpdateWindow*>(); }
    static bool Shown(QWidget* window) { return window != nullptr && window->isVisible(); }
    static QString Name(ConfirmUserWindow* window) {
        return window->findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text();
    }
    static void Click(QWidget* window, const char* button) {
        ASSERT_TRUE(Shown(window)) << "answered a window that is not shown: " << button;
        window->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    void Run(const Step& step) {
        switch (step.act) {
            case Act::Session:
                agent_.Sim().Push(Hub::User, 1900, Base64Encode(step.text));
                ASSERT_TRUE(Settle());
                break;
            case Act::RawSession:
                agent_.Sim().Push(Hub::User, 1900, step.text);
                ASSERT_TRUE(Settle());
                break;
            case Act::Update:
                agent_.Sim().Push(Hub::User, 1902, "");
                ASSERT_TRUE(Settle());
                break;
            case Act::SessionOk:
                Click(SessionWindow(), "OkPushButton");
                break;
            case Act::SessionCancel:
                Click(SessionWindow(), "CancelPushButton");
                break;
            case Act::UpdateNow:
                Click(UpdateWindow(), "OkPushButton");
                break;
            case Act::UpdateLater:
                Click(UpdateWindow(), "CancelPushButton");
                break;
            case Act::SessionWmClose:
                ASSERT_TRUE(Shown(SessionWindow()));
                SessionWindow()->close();
                break;
            case Act::UpdateWmClose:
                ASSERT_TRUE(Shown(UpdateWindow()));
                UpdateWindow()->close();
                break;
            case Act::ExpectSessionShown:
                EXPECT_TRUE(configtest::WaitFor([&] { return Shown(SessionWindow()); }));
                ASSERT_NE(SessionWindow(), nullptr);
                EXPECT_EQ(Name(SessionWindow()), QString::fromStdString(step.text));
                break;
            case Act::ExpectSessionHidden:
                EXPECT_FALSE(Shown(SessionWindow()));
                break;
            case Act::ExpectUpdateShown:
                EXPECT_TRUE(configtest::WaitFor([&] { return Shown(UpdateWindow()); }));
                break;
            case Act::ExpectUpdateHidden:
                EXPECT_FALSE(Shown(UpdateWindow()));
                break;
        }
    }

    configtest::ScopedAgentTimeouts timeouts_{5};
    configtest::MessageDialogCloser notices_;
    configtest::SimulatedAgent agent_;
    ReconnectPolicy savedPolicy_;
    std::unique_ptr<LynMainWindow> window_;
    int markers_ = 0;
};

TEST_P(ConfirmationSequenceTest, TheAgentReceivesExactlyTheAnswersGiven) {
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        Run(GetParam().steps[i]);
        if (HasFatalFailure()) {
            return;
        }
    }
    const auto& expected = GetParam().answers;
    EXPECT_TRUE(
        configtest::WaitFor([&] { return agent_.Sim().ConfirmationAnswers().size() >= expected.size(); }));
    // Anything sent late would have arrived by the time the agent has answered a later request.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(agent_.Sim().ConfirmationAnswers(), expected);
    EXPECT_EQ(notices_.Seen(), GetParam().notices);
    // A window shows a question only while it waits for its answer.
    EXPECT_EQ(window_->findChildren<ConfirmUserWindow*>().size() <= 1, true);
    EXPECT_EQ(window_->findChildren<ConfirmUpdateWindow*>().size() <= 1, true);
}

const std::string kFirst =
    R"({"Identifier":"req-1","UserName":"First Specialist","UserMail":"f@example.org"})";
const std::string kSecondWithoutName = R"({"Identifier":"req-2","UserMail":"s@example.org"})";
const std::string kThird = R"({"Identifier":"req-3","UserName":"Third"})";
const QStringList kUnreadable{QStringLiteral("ErrorInvalidConfirmationMessage")};

INSTANTIATE_TEST_SUITE_P(
    Sequences, ConfirmationSequenceTest,
    testing::Values(
        // A refused session must not come back through a message that cannot be read.
        SequenceCase{"CancelThenNotBase64",
                     {{Act::Session, kFirst},
                      {Act::ExpectSessionShown, "FIRST SPECIALIST"},
                      {Act::SessionCancel, ""},
                      {Act::RawSession, "not Base64 at all!"},
                      {Act::ExpectSessionHidden, ""}},
                     {Cancelled("req-1")},
                     kUnreadable},
        SequenceCase{"CancelThenNotJson",
                     {{Act::Session, kFirst},
                      {Act::SessionCancel, ""},
                      {Act::Session, "UserName=Someone"},
                      {Act::ExpectSessionHidden, ""}},
                     {Cancelled("req-1")},
                     kUnreadable},
        SequenceCase{"CancelThenNoIdentifier",
                     {{Act::Session, kFirst},
                      {Act::SessionCancel, ""},
                      {Act::Session, R"({"UserName":"Someone"})"},
                      {Act::ExpectSessionHidden, ""}},
                     {Cancelled("req-1")},
                     kUnreadable},
        // An unreadable message while a question is open leaves that question as it is.
        SequenceCase{"UnreadableWhileOpen",
                     {{Act::Session, kFirst},
                      {Act::RawSession, "%%%%"},
                      {Act::ExpectSessionShown, "FIRST SPECIALIST"},
                      {Act::SessionOk, ""}},
                     {Confirmed("req-1")},
                     kUnreadable},
        // A new request replaces the open one in place, and carries nothing over from it.
        SequenceCase{"NewRequestWithoutName",
                     {{Act::Session, kFirst},
                      {Act::Session, kSecondWithoutName},
                      {Act::ExpectSessionShown, ""},
                      {Act::SessionOk, ""},
                      {Act::Session, kThird},
                      {Act::ExpectSessionShown, "THIRD"},
                      {Act::SessionCancel, ""}},
                     {Confirmed("req-2"), Cancelled("req-3")},
                     {}},
        // Never one over the other: the update question waits for the session's answer.
        SequenceCase{"UpdateWaitsForThePendingSession",
                     {{Act::Session, kFirst},
                      {Act::Update, ""},
                      {Act::ExpectUpdateHidden, ""},
                      {Act::SessionOk, ""},
                      {Act::ExpectUpdateShown, ""},
                      {Act::UpdateLater, ""}},
                     {Confirmed("req-1"), Update(false)},
                     {}},
        SequenceCase{"SessionTakesOverAnOpenUpdate",
                     {{Act::Update, ""},
                      {Act::ExpectUpdateShown, ""},
                      {Act::Session, kThird},
                      {Act::ExpectUpdateHidden, ""},
                      {Act::ExpectSessionShown, "THIRD"},
                      {Act::SessionCancel, ""},
                      {Act::ExpectUpdateShown, ""},
                      {Act::UpdateNow, ""}},
                     {Cancelled("req-3"), Update(true)},
                     {}},
        // Closed by the window manager: the negative answer.
        SequenceCase{"WindowManagerCloseRefusesTheSession",
                     {{Act::Session, kFirst}, {Act::SessionWmClose, ""}, {Act::ExpectSessionHidden, ""}},
                     {Cancelled("req-1")},
                     {}},
        SequenceCase{"WindowManagerClosePostponesTheUpdate",
                     {{Act::Update, ""},
                      {Act::ExpectUpdateShown, ""},
                      {Act::UpdateWmClose, ""},
                      {Act::ExpectUpdateHidden, ""}},
                     {Update(false)},
                     {}},
        SequenceCase{"WindowManagerCloseThenTheWaitingUpdate",
                     {{Act::Session, kFirst},
                      {Act::Update, ""},
                      {Act::SessionWmClose, ""},
                      {Act::ExpectUpdateShown, ""},
                      {Act::UpdateWmClose, ""}},
                     {Cancelled("req-1"), Update(false)},
                     {}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// The windows' hubs, as the agent offers them, while requests come.
class ConfirmationHubTest : public ConfirmationSequenceTest {};

// Requests that arrive while a notice runs its own event loop (they are queued behind the first,
// so they are delivered inside it): still one window of each kind.
TEST_F(ConfirmationHubTest, OneWindowPerKindWhileANoticeIsOpen) {
    agent_.Sim().RefuseHandshakes(Hub::Authorization, std::string("refused"));
    agent_.Sim().RefuseHandshakes(Hub::Updates, std::string("refused"));
    agent_.Sim().Push(Hub::User, 1900, "not Base64!");
    for (const char* id : {"a", "b", "c"}) {
        agent_.Sim().Push(Hub::User, 1900, Base64Encode(std::string(R"({"Identifier":")") + id + R"("})"));
        agent_.Sim().Push(Hub::User, 1902, "");
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(window_->findChildren<ConfirmUserWindow*>().size(), 1);
    EXPECT_LE(window_->findChildren<ConfirmUpdateWindow*>().size(), 1);
    EXPECT_TRUE(Shown(SessionWindow()));
    EXPECT_FALSE(Shown(UpdateWindow()));
}

// Shown at once, whatever the hub does; an answer given before the hub is up goes when it comes.
TEST_F(ConfirmationHubTest, AnswerGivenBeforeTheHubIsUpIsSentWhenItComes) {
    agent_.Sim().RefuseHandshakes(Hub::Authorization, std::string("not yet"));
    agent_.Sim().Push(Hub::User, 1900, Base64Encode(kFirst));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Shown(SessionWindow()));
    Click(SessionWindow(), "OkPushButton");
    EXPECT_FALSE(Shown(SessionWindow()));
    agent_.Sim().Push(Hub::User, 1902, "");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown(UpdateWindow()));  // the session's answer has not reached the agent yet

    agent_.Sim().RefuseHandshakes(Hub::Authorization, std::nullopt);
    EXPECT_TRUE(configtest::WaitFor([&] { return !agent_.Sim().ConfirmationAnswers().empty(); }));
    EXPECT_TRUE(configtest::WaitFor([&] { return Shown(UpdateWindow()); }));
    Click(UpdateWindow(), "OkPushButton");
    EXPECT_TRUE(configtest::WaitFor([&] { return agent_.Sim().ConfirmationAnswers().size() == 2; }));
    EXPECT_EQ(agent_.Sim().ConfirmationAnswers(), std::vector<json>({Confirmed("req-1"), Update(true)}));
    EXPECT_TRUE(notices_.Seen().isEmpty());
}

// An answer goes out once. The agent's hub drops after the answer reached it and before it
// completed it: when the hub is back, nothing is sent again (the agent may have acted on it).
TEST_F(ConfirmationHubTest, AnswerWrittenBeforeItsHubDroppedIsNeverSentAgain) {
    agent_.Sim().Push(Hub::User, 1900, Base64Encode(kFirst));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(configtest::WaitFor([&] { return SessionWindow()->IsConnected(); }));
    ASSERT_TRUE(agent_.Sim().WaitForConnections(Hub::Authorization, 1, 5s));
    agent_.Sim().SetAnswering(Hub::Authorization, false);
    // From the agent's side: the window's thread may not come back before the drop.
    std::thread agentSide([this] {
        if (agent_.Sim().Records().WaitFor(InvocationOf(Hub::Authorization, "SendResponse"), 5s)) {
            agent_.Sim().DropConnections(Hub::Authorization);
        }
        agent_.Sim().SetAnswering(Hub::Authorization, true);
    });
    Click(SessionWindow(), "OkPushButton");
    EXPECT_TRUE(configtest::WaitFor([&] { return SessionWindow()->IsSettled(); }));
    agentSide.join();
    // The hub comes back on its own, and anything still waiting would go out on it.
    ASSERT_TRUE(agent_.Sim().WaitForConnections(Hub::Authorization, 1, 5s));
    ASSERT_TRUE(configtest::WaitFor([&] { return SessionWindow()->IsConnected(); }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(configtest::WaitFor([&] { return SessionWindow()->IsSettled(); }));
    const auto sent = agent_.Invocations(Hub::Authorization);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("arguments"), json::array({Confirmed("req-1")}));
    EXPECT_TRUE(notices_.Seen().isEmpty());
}

// The agent restarts while an answer waits for its hub: the request it answers is gone with the
// connection that brought it. The user is told, and the answer is not sent when the hub comes.
TEST_F(ConfirmationHubTest, AnswerWaitingForItsHubIsDroppedWhenTheQuestionsConnectionEnds) {
    agent_.Sim().RefuseHandshakes(Hub::Authorization, std::string("not yet"));
    agent_.Sim().Push(Hub::User, 1900, Base64Encode(kFirst));
    ASSERT_TRUE(Settle());
    Click(SessionWindow(), "OkPushButton");
    EXPECT_FALSE(SessionWindow()->IsSettled());

    agent_.Sim().DropConnections(Hub::User);
    EXPECT_TRUE(configtest::WaitFor([&] { return !notices_.Seen().isEmpty(); }));
    EXPECT_EQ(notices_.Seen(), QStringList({"ErrorConfirmationRequestExpired"}));
    EXPECT_TRUE(configtest::WaitFor([&] { return SessionWindow()->IsSettled(); }));

    agent_.Sim().RefuseHandshakes(Hub::Authorization, std::nullopt);
    ASSERT_TRUE(configtest::WaitFor([&] { return SessionWindow()->IsConnected(); }));
    // The marker of Settle() goes out on the user hub, which reconnects on its own time and then
    // reads the version again: that answer would overwrite a marker pushed before it.
    const QString version = QString::fromStdString(agent_.Sim().Values().version);
    ASSERT_TRUE(configtest::WaitFor([&] { return Version()->text() == version; }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(agent_.Invocations(Hub::Authorization).empty());
}

// A hub that does not come within the request time-out: the user is told, nothing is sent, and the
// waiting update question comes next.
TEST_F(ConfirmationHubTest, HubThatNeverComesIsReportedAndTheNextQuestionFollows) {
    const configtest::ScopedAgentTimeouts shortWaits(1);
    agent_.Sim().RefuseHandshakes(Hub::Authorization, std::string("never"));
    agent_.Sim().Push(Hub::User, 1900, Base64Encode(kFirst));
    agent_.Sim().Push(Hub::User, 1902, "");
    ASSERT_TRUE(Settle());
    // Shown at once with its request, and nothing to tell before the user has answered.
    ASSERT_TRUE(Shown(SessionWindow()));
    EXPECT_EQ(Name(SessionWindow()), QStringLiteral("FIRST SPECIALIST"));
    EXPECT_TRUE(notices_.Seen().isEmpty());
    Click(SessionWindow(), "CancelPushButton");
    EXPECT_TRUE(configtest::WaitFor([&] { return !notices_.Seen().isEmpty(); }));
    EXPECT_EQ(notices_.Seen(), QStringList({"ErrorAuthorizationConnection"}));
    EXPECT_TRUE(configtest::WaitFor([&] { return Shown(UpdateWindow()); }));
    Click(UpdateWindow(), "CancelPushButton");
    EXPECT_TRUE(configtest::WaitFor([&] { return !agent_.Sim().ConfirmationAnswers().empty(); }));
    EXPECT_EQ(agent_.Sim().ConfirmationAnswers(), std::vector<json>({Update(false)}));
}

}  // namespace
