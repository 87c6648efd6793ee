// The workstation's own request manager against the simulator: the two must agree on framing,
// ordering and pushes, whatever way the simulator packs its records.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Communication/hubtype.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"

namespace tavero::orv::agentsim {
namespace {

using communication::HubType;
using communication::WebSocketRequestManager;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Agent messages handed to the manager's callback, with a bounded wait.
class PushInbox {
public:
    // Notifies only after the inner scope has released the lock, so a waiter woken in WaitFor()
    // does not run straight into a mutex that is still held.
    void Add(const json& message) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        }
        changed_.notify_all();
    }

    // The response text of the first message with `typeCode`, or nullopt after the timeout.
    std::optional<std::string> WaitFor(int typeCode, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        // The predicate runs under the lock and once before any waiting, so a message that arrived
        // before the call is found too. Messages are never removed: a second wait for the same
        // type code returns the first match again, not a newer one.
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& m : messages_) {
                const auto& argument = m["arguments"][0];
                if (argument.value("typeCode", 0) == typeCode) {
                    found = argument.value("response", std::string());
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> messages_;
};

// The body travels as a string holding JSON, not as a nested object: Envelope(1700,
// json::object()) gives {"Request":"{}","TypeCode":1700}.
json Envelope(int typeCode, const json& body) {
    return json{{"TypeCode", typeCode}, {"Request", body.dump()}};
}

struct Shape {
    bool coalesce;
    bool split;
};

// GoogleTest finds this by argument-dependent lookup and prints the words in place of the raw
// bytes of the struct when a case fails.
void PrintTo(const Shape& s, std::ostream* out) {
    *out << (s.coalesce ? "coalesced" : "one record per message") << (s.split ? ", split" : "");
}

class WorkstationClient : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start());
        // The shape is set before the manager connects, so it already applies to the first records
        // of the connection.
        sim.SetRecordShape(GetParam().coalesce, GetParam().split);
        manager = std::make_shared<WebSocketRequestManager>();
        // Registered before Start(), because the test expects a push (1100) that it never asked
        // for and that may arrive as soon as the link is up.
        manager->SetUnhandledMessage([this](const json& message) { inbox.Add(message); });
        ASSERT_TRUE(manager->Start("127.0.0.1", sim.Port(), HubType::User, 5));
    }

    void TearDown() override {
        // TearDown() also runs when an assertion in SetUp() failed, and if sim.Start() was the
        // one, no manager exists yet. Stopping here comes before the members are destroyed; inbox
        // goes first, in reverse order of declaration, while the callback still points into this
        // fixture.
        if (manager) {
            manager->Stop();
        }
    }

    AgentSimulator sim{SimulatorOptions{.keepAliveInterval = 50ms}};
    std::shared_ptr<WebSocketRequestManager> manager;
    PushInbox inbox;
};

TEST_P(WorkstationClient, ReadsWritesAndPushesAgree) {
    EXPECT_EQ(inbox.WaitFor(1100), "1");

    // All three requests are sent before any answer is awaited, so each answer has to find its own
    // future among several open ones.
    auto read = manager->SendRequestWithResult(Envelope(1700, json::object()), "ProcessRequest", 5);
    auto refused =
        manager->SendRequestWithResult(Envelope(1201, {{"Password", "short"}}), "ProcessRequest", 5);
    auto accepted = manager->SendRequestWithResult(Envelope(1204, {{"Url", "https://a.example.test"}}),
                                                   "ProcessRequest", 5);
    // get() would block without limit, so each future must first prove ready within a bounded
    // wait.
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(accepted.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get()["result"]["success"], true);
    EXPECT_EQ(refused.get()["result"]["message"], "PasswordLength");
    EXPECT_EQ(accepted.get()["result"]["success"], true);
    // The result of request 1700 only reports success; the value itself comes as a push with the
    // same type code.
    EXPECT_EQ(inbox.WaitFor(1700), sim.Values().version);
    EXPECT_EQ(sim.Values().hostUrl, "https://a.example.test");

    // Pings from the simulator every 50 ms do not disturb the link.
    ASSERT_TRUE(sim.Records().WaitFor(RequestWithTypeCode(Hub::User, 1204), 1s));
    sim.Notify("START_REMOTE_CONTROL_SESSION");
    EXPECT_EQ(inbox.WaitFor(1901), "START_REMOTE_CONTROL_SESSION");
    EXPECT_TRUE(manager->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Shapes, WorkstationClient,
                         ::testing::Values(Shape{true, false}, Shape{false, false}, Shape{true, true},
                                           Shape{false, true}));

TEST(WorkstationClientFaults, DroppedHubIsNoticedAndSilentHubTimesOut) {
    AgentSimulator sim;
    ASSERT_TRUE(sim.Start());
    auto manager = std::make_shared<WebSocketRequestManager>();
    ASSERT_TRUE(manager->Start("127.0.0.1", sim.Port(), HubType::Chat, 5));
    // Silenced only after Start() has succeeded, so the connection is up and just the request
    // stays unanswered.
    sim.SetAnswering(Hub::Chat, false);
    auto unanswered = manager->SendRequestWithResult(Envelope(300, {{"Search", ""}}), "ProcessRequest", 1);
    ASSERT_EQ(unanswered.wait_for(5s), std::future_status::ready);
    // An unanswered request must end with an exception in its future rather than leave it pending;
    // the 5 s wait above only bounds the test.
    EXPECT_THROW(unanswered.get(), std::runtime_error);

    sim.DropConnections(Hub::Chat);
    // The manager reports the loss only through IsConnected(): poll it with a deadline.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (manager->IsConnected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // The loop also ends at the deadline, so this check tells a noticed loss from a mere timeout.
    EXPECT_FALSE(manager->IsConnected());
    manager->Stop();
}

}  // namespace
}  // namespace tavero::orv::agentsim
