// The agent restarts after every update it installs: the windows must follow it without a
// restart of the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "Communication/agenttimeouts.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/Chat/conversation.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/codesettingswidget.h"
#include "Views/confirmuserwindow.h"
#include "Views/lynmainwindow.h"
#include "Views/orvmainwindow.h"
#include "Views/settingswidget.h"
#include "agentsimulator.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"
#include "fakes/qstringprinter.h"
#include "fakes/scopedagenttimeouts.h"
#include "fakes/shortreconnectpolicy.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::RequestWithTypeCode;
using tavero::orv::agentsim::SessionRequest;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::SetReconnectPolicy;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

const QString kLostKey = QStringLiteral("ErrorAgentConnectionLost");

ChatMainWindow* TheChatWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* chat = qobject_cast<ChatMainWindow*>(widget)) {
            return chat;
        }
    }
    return nullptr;
}

class AgentRestartTest : public testing::Test {
protected:
    void SetUp() override {
        savedPolicy_ = CurrentReconnectPolicy();
        SetReconnectPolicy(ShortReconnectPolicy({0ms, 20ms, 50ms}));
        agent_ = std::make_unique<AgentSimulator>();
        // Saving the settings page then needs no new password.
        agent_->UpdateValues([](auto& values) { values.fixedPasswordConfigured = true; });
        std::string error;
        ASSERT_TRUE(agent_->Start(&error)) << error;
        port_ = agent_->Port();
    }
    void TearDown() override {
        window_.reset();
        agent_.reset();
        SetReconnectPolicy(savedPolicy_);
    }

    OrvMainWindow& Open() {
        window_ = std::make_unique<OrvMainWindow>(port_, false, nullptr);
        // The greetings may come before the windows listen (as at every start): told anew.
        agent_->SetState(1);
        agent_->SetChatOnline(true);
        EXPECT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("OnlineState"); }));
        EXPECT_TRUE(WaitFor([&] { return Version()->text() == QStringLiteral("4.2.0.1187"); }));
        EXPECT_TRUE(WaitFor([&] { return ChatStatus()->text() == QStringLiteral("OnlineStatus"); }));
        return *window_;
    }

    // The agent goes away; the windows notice.
    void StopAgent() {
        agent_.reset();
        EXPECT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("NoServiceState"); }));
        EXPECT_TRUE(WaitFor([&] { return ChatStatus()->text() == QStringLiteral("OfflineStatus"); }));
    }

    // The updated agent comes back on the same port, with a new version and its own state.
    void StartUpdatedAgent() {
        agent_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_});
        agent_->UpdateValues([](auto& values) {
            values.version = "5.0.0.1";
            values.state = 4;
            values.hostUrl = "https://after-update.tavero.test";
        });
        std::string error;
        ASSERT_TRUE(agent_->Start(&error)) << error;
    }

    template <typename T>
    T* Child(const char* name) {
        return window_->findChild<T*>(QString::fromUtf8(name));
    }
    QLabel* Badge() { return Child<QLabel>("StateLabel"); }
    QLabel* Version() { return Child<QLabel>("VersionNumberLabel"); }
    QLabel* ChatStatus() {
        // The main window's chat window builds its hidden form only when it is needed.
        ChatMainWindow* chat = TheChatWindow();
        chat->BuildForm();
        return chat->findChild<QLabel*>(QStringLiteral("AvatarStatusTextLabel"));
    }

    FakePlatformIntegration platform_;
    LogCapture log_;
    ModalDialogWatcher dialogs_;
    // Requests wait far longer than any case: one that does not fail at once would show
    // "Request timeout" (or hang the case) instead of the lost-connection key.
    ScopedAgentTimeouts timeouts_{120};
    ReconnectPolicy savedPolicy_;
    std::unique_ptr<AgentSimulator> agent_;
    std::uint16_t port_ = 0;
    std::unique_ptr<OrvMainWindow> window_;
};

TEST_F(AgentRestartTest, ProgramFollowsTheRestartedAgent) {
    Open();
    StopAgent();

    // While the agent is away a request fails at once, with a message that says why.
    window_->findChild<CodeSettingsWidget*>()->SetConfigurationCode(QStringLiteral("CODE"));
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_EQ(dialogs_.Seen(), QStringList{kLostKey});

    StartUpdatedAgent();
    // Its state comes with the new connection, its version because it is asked again.
    EXPECT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("NoSupportGroupState"); }));
    // The state can come before the connection is announced, and the version is asked only then:
    // the window's thread runs while the agent's records are looked at.
    EXPECT_TRUE(WaitFor(
        [&] { return agent_->Records().WaitFor(RequestWithTypeCode(Hub::User, 1700), 0ms).has_value(); }));
    EXPECT_TRUE(WaitFor([&] { return Version()->text() == QStringLiteral("5.0.0.1"); }));
    EXPECT_TRUE(WaitFor([&] { return ChatStatus()->text() == QStringLiteral("OnlineStatus"); }));
    EXPECT_TRUE(log_.Contains("warning Connection to the user hub lost; reconnecting"));
    EXPECT_TRUE(log_.Contains("info Reconnected to the user hub"));
    // The chat hub's greeting can reach the window before its keeper has logged.
    EXPECT_TRUE(log_.WaitFor("info Reconnected to the chat hub"));

    // The pages use the new connection.
    dialogs_.Clear();
    agent_->AddConfigurationCode("NEWCODE", {"https://coded.tavero.test", "G1", std::nullopt});
    window_->findChild<CodeSettingsWidget*>()->SetConfigurationCode(QStringLiteral("NEWCODE"));
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_EQ(dialogs_.Seen(), QStringList{QStringLiteral("UpdatedConfiguration")});
}

// An agent that restarts without telling its state again: the badge shows the last state it gave
// once the hub is back, and NO SERVICE only while it is away.
TEST_F(AgentRestartTest, BadgeKeepsTheLastStateAcrossASilentRestart) {
    Open();
    StopAgent();
    agent_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_, .greet = false});
    std::string error;
    ASSERT_TRUE(agent_->Start(&error)) << error;
    EXPECT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("OnlineState"); }));
    ASSERT_TRUE(log_.WaitFor("info Reconnected to the user hub"));
    // Until the agent says otherwise.
    agent_->SetState(0);
    EXPECT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("OfflineState"); }));
}

TEST_F(AgentRestartTest, OpenSettingsPageReadsItsValuesAgain) {
    OrvMainWindow& window = Open();
    window.show();
    Child<QAction>("actionSettings")->trigger();
    auto* url = Child<QLineEdit>("UrlHostLineEdit");
    ASSERT_TRUE(WaitFor([&] { return url->text() == QStringLiteral("https://support.tavero.test"); }));
    ASSERT_TRUE(WaitFor([&] { return window.LoadingCounter() == 0; }));

    StopAgent();
    // Saving while the agent is away says why and keeps what the user typed.
    url->setText(QStringLiteral("https://typed.tavero.test"));
    QTest::mouseClick(Child<QPushButton>("OkPushButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_EQ(dialogs_.Seen(), QStringList{kLostKey});
    EXPECT_EQ(url->text(), QStringLiteral("https://typed.tavero.test"));

    StartUpdatedAgent();
    EXPECT_TRUE(WaitFor([&] { return url->text() == QStringLiteral("https://after-update.tavero.test"); }));
    EXPECT_TRUE(WaitFor([&] { return window.LoadingCounter() == 0; }));
}

// Before the agent was ever reached nothing was lost: opening Settings and saving say that the
// agent cannot be reached yet. Once it was reached and went away, the lost-connection key says so
// (above).
TEST_F(AgentRestartTest, SettingsBeforeTheAgentWasEverReachedSayItIsNotReachableYet) {
    agent_.reset();
    window_ = std::make_unique<OrvMainWindow>(port_, false, nullptr);
    window_->show();
    Child<QAction>("actionSettings")->trigger();
    const QStringList notYet{QStringLiteral("ErrorAgentNotReachableYet")};
    // Shown without a nested event loop: it comes up once the window's thread runs again.
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_EQ(dialogs_.Seen(), notYet);

    dialogs_.Clear();
    Child<QLineEdit>("UrlHostLineEdit")->setText(QStringLiteral("https://typed.tavero.test"));
    Child<QLineEdit>("GroupCodeLineEdit")->setText(QStringLiteral("G1"));
    for (const char* field :
         {"AuthorizationInputPasswordLineEdit", "AuthorizationInputPasswordConfirmLineEdit"}) {
        Child<QLineEdit>(field)->setText(QStringLiteral("Abcdefghij1!"));
    }
    QTest::mouseClick(Child<QPushButton>("OkPushButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_EQ(dialogs_.Seen(), notYet);
    EXPECT_EQ(Child<QLineEdit>("UrlHostLineEdit")->text(), QStringLiteral("https://typed.tavero.test"));
}

// The agent comes back while the user is typing in the Settings page: the page reads its values
// again, but the field being typed in keeps what was typed.
TEST_F(AgentRestartTest, ReconnectKeepsWhatTheUserIsTyping) {
    OrvMainWindow& window = Open();
    window.show();
    Child<QAction>("actionSettings")->trigger();
    auto* url = Child<QLineEdit>("UrlHostLineEdit");
    ASSERT_TRUE(WaitFor([&] { return url->text() == QStringLiteral("https://support.tavero.test"); }));
    ASSERT_TRUE(WaitFor([&] { return window.LoadingCounter() == 0; }));

    StopAgent();
    url->selectAll();
    QTest::keyClicks(url, QStringLiteral("https://typing.tavero.test"));
    StartUpdatedAgent();
    // The page asked again for every value on the new connection.
    ASSERT_TRUE(WaitFor(
        [&] { return agent_->Records().WaitFor(RequestWithTypeCode(Hub::User, 1205), 0ms).has_value(); }));
    ASSERT_TRUE(WaitFor([&] { return window.LoadingCounter() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return Badge()->text() == QStringLiteral("NoSupportGroupState"); }));
    EXPECT_EQ(url->text(), QStringLiteral("https://typing.tavero.test"));
}

TEST_F(AgentRestartTest, ChatRequestsWhileAwayFailAtOnce) {
    Open();
    ChatMainWindow* chat = TheChatWindow();
    const Conversation conversation("aperez", "Der Irada", "3", LastChatMessage{});
    chat->AddConversationToUi(conversation);
    chat->LoadConversationMessages(conversation);
    StopAgent();

    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("MessageLineEdit"));
    input->setText(QStringLiteral("still there?"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Seen().isEmpty(); }));
    EXPECT_EQ(dialogs_.Seen(), QStringList{kLostKey});
    EXPECT_EQ(input->text(), QStringLiteral("still there?"));

    StartUpdatedAgent();
    ASSERT_TRUE(WaitFor([&] { return ChatStatus()->text() == QStringLiteral("OnlineStatus"); }));
    dialogs_.Clear();
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return input->text().isEmpty(); }));
    EXPECT_TRUE(agent_->Records().WaitFor(RequestWithTypeCode(Hub::Chat, 200), 5s).has_value());
    EXPECT_TRUE(dialogs_.Seen().isEmpty());
}

// The confirmation window answers on its own hub: once that connection is gone, the window stays
// and its hub is opened again, so the next answer still reaches the agent.
TEST_F(AgentRestartTest, ConfirmationAnswerReachesTheAgentAfterItsHubWasLost) {
    Open();
    agent_->RequestSessionConfirmation(SessionRequest{"s-1", "ana", "", ""});
    ASSERT_TRUE(WaitFor([&] { return window_->findChild<ConfirmUserWindow*>() != nullptr; }));
    QPointer<ConfirmUserWindow> first = window_->findChild<ConfirmUserWindow*>();
    ASSERT_TRUE(WaitFor([&] { return first->IsConnected(); }));
    ASSERT_TRUE(agent_->WaitForConnections(Hub::Authorization, 1, 5s));

    agent_->RequestSessionConfirmation(SessionRequest{"s-2", "bea", "", ""});
    ASSERT_TRUE(WaitFor([&] {
        return first->findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text() == "BEA";
    }));

    agent_->DropConnections(Hub::Authorization);
    ASSERT_TRUE(WaitFor([&] { return !first->IsConnected(); }));
    agent_->RequestSessionConfirmation(SessionRequest{"s-3", "carla", "", ""});
    ASSERT_TRUE(WaitFor([&] {
        return first->findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text() == "CARLA";
    }));
    EXPECT_EQ(window_->findChildren<ConfirmUserWindow*>().size(), 1);
    // (The dialog watcher has closed the modal window; the answer is given directly.)
    first->SendResponse(true);
    ASSERT_TRUE(WaitFor([&] { return !agent_->ConfirmationAnswers().empty(); }));
    EXPECT_EQ(agent_->ConfirmationAnswers().back().dump(), R"({"Identifier":"s-3","IsConfirmed":true})");
}

// Program exit while the reconnects wait their turn (30 s in real life) must not wait for them.
// A wait of an hour would hold the case far beyond its time limit if it did.
TEST_F(AgentRestartTest, ExitDuringAPendingReconnectIsPrompt) {
    SetReconnectPolicy(ReconnectPolicy{{0ms, std::chrono::hours(1)}});
    Open();
    StopAgent();
    // Neither connection lived long enough (10 s) to restart its waits: both are already in their
    // hour-long wait.
    ASSERT_TRUE(log_.WaitFor("warning Connection to the user hub lost; reconnecting"));
    ASSERT_TRUE(log_.WaitFor("warning Connection to the chat hub lost; reconnecting"));
    window_.reset();
    EXPECT_EQ(TheChatWindow(), nullptr);
}

// The remote-control variant follows the agent the same way.
TEST_F(AgentRestartTest, RemoteControlWindowFollowsTheRestartedAgent) {
    auto lyn = std::make_unique<LynMainWindow>(port_, nullptr);
    auto* badge = lyn->findChild<QLabel*>(QStringLiteral("StateLabel"));
    auto* version = lyn->findChild<QLabel*>(QStringLiteral("VersionNumberLabel"));
    agent_->SetState(1);
    ASSERT_TRUE(WaitFor([&] { return badge->text() == QStringLiteral("OnlineState"); }));
    agent_.reset();
    ASSERT_TRUE(WaitFor([&] { return badge->text() == QStringLiteral("NoServiceState"); }));
    StartUpdatedAgent();
    EXPECT_TRUE(WaitFor([&] { return badge->text() == QStringLiteral("NoSupportGroupState"); }));
    EXPECT_TRUE(WaitFor([&] { return version->text() == QStringLiteral("5.0.0.1"); }));
}

}  // namespace
