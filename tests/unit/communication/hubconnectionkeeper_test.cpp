#include "Communication/hubconnectionkeeper.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Communication/agentrequest.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"
#include "fakes/logcapture.h"
#include "fakes/shortreconnectpolicy.h"

using nlohmann::json;
using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::communication::HubConnectionKeeper;
using tavero::orv::communication::HubType;
using tavero::orv::communication::MakeEnvelope;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

namespace {

TEST(ReconnectPolicyTest, WaitsGrowThenTheLastRepeats) {
    const ReconnectPolicy defaults;
    const std::vector<std::chrono::milliseconds> expected{0s, 2s, 10s, 30s, 30s, 30s};
    for (std::size_t attempt = 0; attempt < expected.size(); ++attempt) {
        EXPECT_EQ(defaults.DelayBefore(attempt), expected[attempt]) << attempt;
    }
    // An empty list must not turn into a tight loop.
    const ReconnectPolicy empty{{}};
    EXPECT_EQ(empty.DelayBefore(0), 0s);
    EXPECT_EQ(empty.DelayBefore(7), 30s);
}

// What the keeper's owner hears, in order, from any thread: "lost", "restored" and the agent's
// pushed messages as "push:<typeCode>:<response>".
class Events {
public:
    void Add(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    bool WaitFor(const std::string& event, std::size_t count = 1, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return CountLocked(event) >= count; });
    }
    std::size_t Count(const std::string& event) {
        std::lock_guard lock(mutex_);
        return CountLocked(event);
    }
    // Position of the first occurrence, or -1.
    int IndexOf(const std::string& event) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < events_.size(); ++i) {
            if (events_[i] == event) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    std::size_t CountLocked(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

std::string FailureText(std::future<json>& future) {
    try {
        future.get();
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

class HubConnectionKeeperTest : public testing::Test {
protected:
    void SetUp() override {
        agent_ = std::make_unique<AgentSimulator>();
        std::string error;
        ASSERT_TRUE(agent_->Start(&error)) << error;
        port_ = agent_->Port();
        manager_ = std::make_shared<WebSocketRequestManager>();
        ASSERT_TRUE(manager_->Start("127.0.0.1", port_, HubType::User, 2));
        // Dropping connections only reaches those the agent has taken in.
        ASSERT_TRUE(agent_->WaitForConnections(Hub::User, 1, 5s));
    }

    // A keeper watching the connected manager, reporting to events_.
    void Keep(ReconnectPolicy policy = ShortReconnectPolicy({0ms, 20ms, 50ms})) {
        keeper_ = std::make_unique<HubConnectionKeeper>(HubType::User, "127.0.0.1", port_, std::move(policy));
        keeper_->SetUnhandledMessage([this](const json& message) {
            const json& first = message.at("arguments").at(0);
            events_.Add("push:" + std::to_string(first.at("typeCode").get<int>()) + ":" +
                        first.at("response").get<std::string>());
        });
        keeper_->SetCallbacks([this] { events_.Add("lost"); }, [this] { events_.Add("restored"); });
        keeper_->Watch(manager_);
    }

    // The agent restarts: a new process on the same port, after a while without any.
    void StopAgent() { agent_.reset(); }
    void StartAgent(int state) {
        agent_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_});
        agent_->UpdateValues([state](auto& values) { values.state = state; });
        std::string error;
        ASSERT_TRUE(agent_->Start(&error)) << error;
    }

    LogCapture log_;
    std::unique_ptr<AgentSimulator> agent_;
    std::uint16_t port_ = 0;
    std::shared_ptr<WebSocketRequestManager> manager_;
    Events events_;
    std::unique_ptr<HubConnectionKeeper> keeper_;
};

// The agent restarts after every update it installs: the hub must come back by itself, the
// greeting of the new connection must reach the owner, and only after the loss did.
TEST_F(HubConnectionKeeperTest, AgentRestartIsFollowedByANewConnection) {
    Keep();
    StopAgent();
    ASSERT_TRUE(events_.WaitFor("lost"));
    EXPECT_TRUE(keeper_->IsReconnecting());
    EXPECT_FALSE(manager_->IsConnected());
    // While the hub is down a request fails at once, not at its time-out.
    auto whileDown = manager_->SendRequestWithResult(MakeEnvelope(1700), "ProcessRequest", 60);
    ASSERT_EQ(whileDown.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(FailureText(whileDown), "Connection lost");
    ASSERT_TRUE(log_.WaitFor("warning Reconnecting to the user hub failed; next attempt in "));

    StartAgent(4);
    ASSERT_TRUE(events_.WaitFor("restored"));
    ASSERT_TRUE(events_.WaitFor("push:1100:4"));
    EXPECT_LT(events_.IndexOf("lost"), events_.IndexOf("push:1100:4"));
    EXPECT_FALSE(keeper_->IsReconnecting());

    const auto fresh = keeper_->Current();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, manager_);
    EXPECT_TRUE(fresh->IsConnected());
    auto answer = fresh->SendRequestWithResult(MakeEnvelope(1700), "ProcessRequest", 5);
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(answer.get().at("result").at("success").get<bool>());

    EXPECT_TRUE(log_.Contains("warning Connection to the user hub lost; reconnecting"));
    EXPECT_TRUE(log_.Contains("info Reconnecting to the user hub (attempt 1)"));
    EXPECT_TRUE(log_.Contains("info Reconnected to the user hub"));
    EXPECT_EQ(events_.Count("lost"), 1u);
    EXPECT_EQ(events_.Count("restored"), 1u);
}

// Every new manager is watched too: the second loss is noticed and repaired like the first.
TEST_F(HubConnectionKeeperTest, EveryLossIsRepaired) {
    Keep();
    for (std::size_t round = 1; round <= 3; ++round) {
        agent_->DropConnections();
        ASSERT_TRUE(events_.WaitFor("lost", round)) << round;
        ASSERT_TRUE(events_.WaitFor("restored", round)) << round;
        // Answered: the agent has taken the new connection in, so the next drop reaches it.
        auto answer = keeper_->Current()->SendRequestWithResult(MakeEnvelope(1700), "ProcessRequest", 5);
        ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << round;
        ASSERT_NO_THROW(answer.get()) << round;
    }
    EXPECT_TRUE(keeper_->Current()->IsConnected());
    EXPECT_EQ(events_.Count("lost"), 3u);
}

// A keeper whose manager was stopped by its owner has nothing to repair.
TEST_F(HubConnectionKeeperTest, StoppedManagerIsNotALoss) {
    Keep();
    manager_->Stop();
    keeper_.reset();
    EXPECT_EQ(events_.Count("lost"), 0u);
    EXPECT_FALSE(log_.Contains("info Reconnecting"));
}

// Program exit while a reconnect waits its turn (30 s in real life) must not wait for it; the
// newest manager is stopped with the keeper, so no callback of the owner runs afterwards.
TEST_F(HubConnectionKeeperTest, DestructionDuringAWaitIsPrompt) {
    Keep(ReconnectPolicy{{0ms, std::chrono::hours(1)}});
    StopAgent();
    ASSERT_TRUE(log_.WaitFor("warning Reconnecting to the user hub failed; next attempt in 3600000 ms"));
    auto destroyed = std::async(std::launch::async, [this] { keeper_.reset(); });
    ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(events_.Count("restored"), 0u);
}

// ... and likewise while an attempt is stuck in a handshake the agent never answers.
TEST_F(HubConnectionKeeperTest, DestructionDuringAHangingAttemptIsPrompt) {
    Keep(ReconnectPolicy{{50ms}});
    StopAgent();
    ASSERT_TRUE(events_.WaitFor("lost"));
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port_);
    silent.open(endpoint.protocol());
    silent.set_option(boost::asio::socket_base::reuse_address(true));
    silent.bind(endpoint);
    silent.listen();
    ASSERT_TRUE(log_.WaitFor("info On Handshake websocket client"));
    auto destroyed = std::async(std::launch::async, [this] { keeper_.reset(); });
    ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(events_.Count("restored"), 0u);
}

// Destroyed with a healthy connection: the watched manager ends with it.
TEST_F(HubConnectionKeeperTest, DestructionStopsTheNewestManager) {
    Keep();
    agent_->DropConnections();
    ASSERT_TRUE(events_.WaitFor("restored"));
    const auto fresh = keeper_->Current();
    keeper_.reset();
    EXPECT_FALSE(fresh->IsConnected());
    auto after = fresh->SendRequestWithResult(MakeEnvelope(1700), "ProcessRequest", 5);
    EXPECT_EQ(FailureText(after), "Manager not running");
}

// At login the agent often comes up after the program: the keeper opens the hub by itself, with
// no connection to start from, and tells of the first success like of a restored one.
class KeeperWithoutConnectionTest : public HubConnectionKeeperTest {
protected:
    void SetUp() override {
        // A port known to be free of an agent: the simulator's, once it has gone.
        HubConnectionKeeperTest::SetUp();
        manager_->Stop();
        manager_.reset();
        StopAgent();
    }
    void KeepWithout(ReconnectPolicy policy) {
        keeper_ = std::make_unique<HubConnectionKeeper>(HubType::User, "127.0.0.1", port_, std::move(policy));
        keeper_->SetUnhandledMessage([this](const json& message) {
            const json& first = message.at("arguments").at(0);
            events_.Add("push:" + std::to_string(first.at("typeCode").get<int>()) + ":" +
                        first.at("response").get<std::string>());
        });
        keeper_->SetCallbacks([this] { events_.Add("lost"); }, [this] { events_.Add("restored"); });
        keeper_->Watch(nullptr);
    }
};

TEST_F(KeeperWithoutConnectionTest, AgentThatComesLateIsConnectedWithItsGreeting) {
    KeepWithout(ReconnectPolicy{{0ms, 20ms, 50ms}});
    EXPECT_TRUE(keeper_->IsReconnecting());
    EXPECT_EQ(keeper_->Current(), nullptr);
    ASSERT_TRUE(log_.WaitFor("warning Reconnecting to the user hub failed; next attempt in "));

    StartAgent(1);
    ASSERT_TRUE(events_.WaitFor("restored"));
    ASSERT_TRUE(events_.WaitFor("push:1100:1"));
    EXPECT_FALSE(keeper_->IsReconnecting());
    const auto current = keeper_->Current();
    ASSERT_NE(current, nullptr);
    auto answer = current->SendRequestWithResult(MakeEnvelope(1700), "ProcessRequest", 5);
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_NO_THROW(answer.get());
    // There was no connection to lose.
    EXPECT_EQ(events_.Count("lost"), 0u);
}

// The first attempt does not wait for any delay of the policy.
TEST_F(KeeperWithoutConnectionTest, FirstAttemptIsAtOnce) {
    StartAgent(1);
    KeepWithout(ReconnectPolicy{{0ms, std::chrono::hours(1)}});
    ASSERT_TRUE(events_.WaitFor("restored"));
    EXPECT_EQ(events_.Count("lost"), 0u);
    EXPECT_TRUE(keeper_->Current()->IsConnected());
}

// Destroyed before the agent ever came: prompt, and nothing is reported afterwards.
TEST_F(KeeperWithoutConnectionTest, DestructionBeforeAnyConnectionIsPrompt) {
    KeepWithout(ReconnectPolicy{{0ms, std::chrono::hours(1)}});
    ASSERT_TRUE(log_.WaitFor("warning Reconnecting to the user hub failed; next attempt in 3600000 ms"));
    auto destroyed = std::async(std::launch::async, [this] { keeper_.reset(); });
    ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(events_.Count("restored"), 0u);
}

}  // namespace
