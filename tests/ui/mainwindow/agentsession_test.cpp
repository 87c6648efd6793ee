// One hub as the windows see it: typed signals in the agent's order on the UI thread, requests
// that fail at once while the hub is down, and a hub that follows the agent wherever it goes.
#include "Services/agentsession.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <memory>
#include <string>

#include "Communication/agenttimeouts.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"
#include "fakes/logcapture.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::HubType;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::RequestError;
using tavero::orv::communication::RequestFailure;
using tavero::orv::communication::SetReconnectPolicy;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::services::AgentSession;
using tavero::orv::testing::LogCapture;
namespace typecode = tavero::orv::communication::typecode;
using namespace std::chrono_literals;

class AgentSessionTest : public testing::Test {
protected:
    void SetUp() override {
        savedPolicy_ = CurrentReconnectPolicy();
        SetReconnectPolicy(ReconnectPolicy{{0ms, 20ms, 50ms}});
        agent_ = std::make_unique<AgentSimulator>();
        agent_->UpdateValues([](auto& values) { values.state = 1; });
        std::string error;
        ASSERT_TRUE(agent_->Start(&error)) << error;
        port_ = agent_->Port();
    }
    void TearDown() override {
        session_.reset();
        agent_.reset();
        SetReconnectPolicy(savedPolicy_);
    }

    // Records every signal of the session as one line, in the order they were emitted.
    void Listen(AgentSession& session) {
        QObject::connect(&session, &AgentSession::Connected,
                         [this] { seen_ << QStringLiteral("Connected"); });
        QObject::connect(&session, &AgentSession::Lost, [this] { seen_ << QStringLiteral("Lost"); });
        QObject::connect(&session, &AgentSession::StateChanged, [this](const auto& state) {
            seen_ << QStringLiteral("State %1").arg(state.StateType());
        });
        QObject::connect(&session, &AgentSession::VersionChanged,
                         [this](const QString& text) { seen_ << QStringLiteral("Version ") + text; });
        QObject::connect(&session, &AgentSession::NotificationReceived,
                         [this](const QString& text) { seen_ << QStringLiteral("Notification ") + text; });
        QObject::connect(&session, &AgentSession::HostUrlRead,
                         [this](const QString& text) { seen_ << QStringLiteral("HostUrl ") + text; });
        QObject::connect(&session, &AgentSession::MainPasswordConfiguredRead,
                         [this](bool flag) { seen_ << QStringLiteral("FixedPassword %1").arg(flag); });
    }

    std::shared_ptr<WebSocketRequestManager> ConnectedManager() {
        auto manager = std::make_shared<WebSocketRequestManager>();
        EXPECT_TRUE(manager->Start("127.0.0.1", port_, HubType::User, 5));
        return manager;
    }

    LogCapture log_;
    ReconnectPolicy savedPolicy_;
    std::unique_ptr<AgentSimulator> agent_;
    std::uint16_t port_ = 0;
    std::unique_ptr<AgentSession> session_;
    QStringList seen_;
};

TEST_F(AgentSessionTest, GreetingAndPushesArriveTypedAndInOrder) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start(ConnectedManager());
    // The greeting came before anyone listened to the manager: it is delivered all the same.
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("State 1")); }));
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    seen_.clear();

    agent_->Push(Hub::User, typecode::kState, " 4");
    agent_->Push(Hub::User, typecode::kReadHostUrl, "https://a.test");
    agent_->Push(Hub::User, typecode::kReadFixedPasswordConfigured, "TRUE");
    agent_->Push(Hub::User, typecode::kState, "abc");  // unreadable: logged, nothing emitted
    agent_->Push(Hub::User, typecode::kNotification, "START_REMOTE_CONTROL_SESSION");
    agent_->Push(Hub::User, typecode::kVersion, "9.9");
    ASSERT_TRUE(WaitFor([&] { return seen_.size() == 5; }));
    EXPECT_EQ(seen_, (QStringList{"State 4", "HostUrl https://a.test", "FixedPassword 1",
                                  "Notification START_REMOTE_CONTROL_SESSION", "Version 9.9"}));
    EXPECT_TRUE(log_.Contains("warning Invalid state response 'abc'"));
}

TEST_F(AgentSessionTest, CodesTheOwnerDoesNotHandleAreLoggedAsUnhandled) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    session_->SetHandledTypeCodes({typecode::kState, typecode::kVersion});
    Listen(*session_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));

    agent_->Push(Hub::User, typecode::kReadHostUrl, "https://a.test");
    agent_->Push(Hub::User, 9999, "");
    agent_->Push(Hub::User, typecode::kVersion, "sentinel");
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Version sentinel")); }));
    EXPECT_FALSE(seen_.contains(QStringLiteral("HostUrl https://a.test")));
    EXPECT_TRUE(log_.Contains("warning Unhandled TypeCode: 1205"));
    EXPECT_TRUE(log_.Contains("warning Unhandled TypeCode: 9999"));
}

// Nothing the program shows or keeps is longer than what it would send itself (a 32 KB record):
// longer texts are cut on arrival, and no log line carries more than 4 KB of them.
TEST_F(AgentSessionTest, OversizedPushedTextsAreCutOnArrival) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    seen_.clear();

    agent_->Push(Hub::User, typecode::kNotification, std::string(1024 * 1024, 'n'));
    const auto notification = [&] {
        const auto found = seen_.filter(QStringLiteral("Notification "));
        return found.isEmpty() ? QString() : found.front();
    };
    ASSERT_TRUE(WaitFor([&] { return !notification().isEmpty(); }));
    EXPECT_EQ(notification().size(), QStringLiteral("Notification ").size() + 32 * 1024);
    EXPECT_TRUE(log_.Contains("warning Agent message of type code 1901 cut from 1048576 to 32768 bytes"));
    for (const auto& line : log_.Lines()) {
        EXPECT_LT(line.size(), 4096u + 200u) << line.substr(0, 200);
    }
}

TEST_F(AgentSessionTest, RequestsWhileNotConnectedFailAtOnceWithTheLostReason) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    for (bool started : {false, true}) {
        if (started) {
            agent_.reset();  // nobody listens any more
            session_->Start();
        }
        EXPECT_FALSE(session_->IsConnected());
        EXPECT_EQ(session_->Manager(), nullptr);
        auto answer = session_->SendRequest(typecode::kVersion);
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
        try {
            answer.get();
            ADD_FAILURE() << "a request without a connection succeeded";
        } catch (const RequestError& error) {
            EXPECT_EQ(error.reason(), RequestFailure::ConnectionLost);
            EXPECT_STREQ(error.what(), WebSocketRequestManager::kConnectionLostError);
        }
    }
}

TEST_F(AgentSessionTest, FollowsTheAgentThroughARestartAndIsGreetedAgain) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("State 1")); }));
    seen_.clear();

    agent_.reset();
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Lost")); }));
    EXPECT_FALSE(session_->IsConnected());

    agent_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_});
    agent_->UpdateValues([](auto& values) { values.state = 4; });
    ASSERT_TRUE(agent_->Start());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("State 4")); }));
    // The loss is told before anything the new connection brings.
    EXPECT_EQ(seen_.first(), QStringLiteral("Lost"));
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_NO_THROW(session_->SendRequest(typecode::kVersion).get());
}

TEST_F(AgentSessionTest, AgentAbsentAtStartIsConnectedOnceItComesUp) {
    agent_.reset();
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start();  // returns at once
    EXPECT_FALSE(session_->IsConnected());

    agent_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_});
    agent_->UpdateValues([](auto& values) { values.state = 1; });
    ASSERT_TRUE(agent_->Start());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    EXPECT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("State 1")); }));
    EXPECT_TRUE(session_->IsConnected());
}

}  // namespace
