// The agent link (WebSocketClient, WebSocketRequestManager) against a real SignalR hub server:
// ASP.NET Core in the agent's place, started once for the suite (tests/interop/aspnetcore).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Communication/hubtype.h"
#include "Communication/requesterror.h"
#include "Communication/websocketclient.h"
#include "Communication/websocketrequestmanager.h"
#include "hubserverprocess.h"
#include "rawhubclient.h"

// Named as well, so that the cases of this program can share one unity source.
namespace aspnetlinktest {
namespace {

using namespace tavero::orv::communication;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kEchoTypeCode = 9999;  // the test server's own: answers with the request's text
constexpr auto kBound = 10s;

json Envelope(int typeCode, const json& body) {
    return {{"TypeCode", typeCode}, {"Request", body.dump()}};
}

// Messages handed to a manager's callback, on its reader thread.
class Inbox {
public:
    void Add(const json& value) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(value);
        }
        changed_.notify_all();
    }
    bool WaitFor(const std::function<bool(const std::vector<json>&)>& done, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done(items_); });
    }
    std::vector<json> Items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> items_;
};

bool HasPush(const std::vector<json>& items, int typeCode, const std::string& response) {
    for (const json& item : items) {
        if (item.value("type", 0) == 1 && item.contains("arguments") && item["arguments"].is_array() &&
            !item["arguments"].empty() && item["arguments"][0].value("typeCode", 0) == typeCode &&
            item["arguments"][0].value("response", "") == response) {
            return true;
        }
    }
    return false;
}

class AspNetLinkTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new HubServerProcess();
        std::string error;
        if (!server_->Start(0, &error)) {
            startError_ = error;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        if (optionsChanged_) {
            ASSERT_TRUE(server_->SetHubOptions(json::object()));
            optionsChanged_ = false;
        }
        ASSERT_TRUE(server_->Clear());
    }

    void TearDown() override {
        for (auto& manager : managers_) {
            manager->Stop();
        }
    }

    static void SetHubOptions(const json& options) {
        optionsChanged_ = true;
        ASSERT_TRUE(server_->SetHubOptions(options));
    }

    std::shared_ptr<WebSocketRequestManager> Connect(HubType hub, Inbox* inbox = nullptr) {
        auto manager = std::make_shared<WebSocketRequestManager>();
        if (inbox) {
            manager->SetUnhandledMessage([inbox](const json& value) { inbox->Add(value); });
        }
        if (!manager->Start("127.0.0.1", server_->HubPort(), hub, 5)) {
            return nullptr;
        }
        managers_.push_back(manager);
        return manager;
    }

    // Disconnect events the server logged (the connection ended on the server's side or the client's).
    static json Disconnects() {
        json found = json::array();
        for (const json& event : server_->Events()) {
            if (event.value("event", "") == "disconnected") {
                found.push_back(event);
            }
        }
        return found;
    }

    static HubServerProcess* server_;
    static std::string startError_;
    static bool optionsChanged_;
    std::vector<std::shared_ptr<WebSocketRequestManager>> managers_;
};

HubServerProcess* AspNetLinkTest::server_ = nullptr;
std::string AspNetLinkTest::startError_;
bool AspNetLinkTest::optionsChanged_ = false;

TEST_F(AspNetLinkTest, HandshakeThenAHundredRequestsInOrderPushesReachTheHandlerAndStopIsPrompt) {
    Inbox inbox;
    auto manager = Connect(HubType::User, &inbox);
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->IsConnected());
    // The server greets a user-hub connection with the workstation state.
    EXPECT_TRUE(inbox.WaitFor([](const auto& items) { return HasPush(items, 1100, "1"); }, kBound));

    // Answers of three kinds, interleaved: any answer given to the wrong request shows.
    struct Case {
        json body;
        bool success;
        std::string message;
    };
    const Case cases[] = {
        {json{{"Code", ""}}, false, "INVALID_PROFILE_REQUEST"},
        {json{{"Code", "ORV-DEMO-0001"}}, true, ""},
        {json{{"Code", "nope"}}, false, "WRONG_PROFILE_CODE"},
    };
    std::vector<std::future<json>> answers;
    for (int i = 0; i < 100; ++i) {
        answers.push_back(
            manager->SendRequestWithResult(Envelope(1400, cases[i % 3].body), "ProcessRequest", 10));
    }
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(answers[i].wait_for(kBound), std::future_status::ready);
        const json answer = answers[i].get();
        EXPECT_EQ(answer.value("type", 0), 3);
        EXPECT_EQ(answer["result"].value("success", !cases[i % 3].success), cases[i % 3].success);
        EXPECT_EQ(answer["result"].value("message", "?"), cases[i % 3].message);
    }
    // What the server received, in the order sent, with the envelope's exact shape.
    const json received = server_->Received();
    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(received[i]["target"], "ProcessRequest");
        EXPECT_EQ(received[i]["argument"], Envelope(1400, cases[i % 3].body));
    }

    // A read: the value comes as a push with the request's type code, then the completion.
    auto version = manager->SendRequestWithResult(Envelope(1700, json::object()), "ProcessRequest", 10);
    ASSERT_EQ(version.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(version.get()["result"].value("success", false));
    EXPECT_TRUE(inbox.WaitFor([](const auto& items) { return HasPush(items, 1700, "4.2.0.1187"); }, kBound));

    // Pushes made with the server's own SendAsync reach the handler, hostile text included.
    const std::string hostile = "<b>\"quoted\"</b> \\ \x1e tab\t \xC3\xA9 \u2028";
    ASSERT_TRUE(server_->Push("user", 1901, "NotificationKey"));
    ASSERT_TRUE(server_->Push("user", 1100, "4"));
    ASSERT_TRUE(server_->Push("user", 1100, hostile));
    EXPECT_TRUE(inbox.WaitFor(
        [&](const auto& items) {
            return HasPush(items, 1901, "NotificationKey") && HasPush(items, 1100, "4") &&
                   HasPush(items, 1100, hostile);
        },
        kBound));

    const auto before = Clock::now();
    manager->Stop();
    EXPECT_LT(Clock::now() - before, 2s);
    EXPECT_FALSE(manager->IsConnected());
}

TEST_F(AspNetLinkTest, EightThreadsOfAHundredRequestsOneInvocationAtATimeNoneLostNoneMisdelivered) {
    auto manager = Connect(HubType::User);
    ASSERT_TRUE(manager);
    constexpr int kThreads = 8;
    constexpr int kRequests = 100;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const json body{{"thread", t}, {"request", i}};
                auto answer =
                    manager->SendRequestWithResult(Envelope(kEchoTypeCode, body), "ProcessRequest", 20);
                try {
                    if (answer.wait_for(30s) != std::future_status::ready ||
                        answer.get()["result"].value("message", "") != body.dump()) {
                        ++wrong;
                    }
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(server_->Received().size(), static_cast<std::size_t>(kThreads * kRequests));
    EXPECT_TRUE(manager->IsConnected());
}

TEST_F(AspNetLinkTest, ServerKeepAliveOfOneSecondForTwentySecondsTheConnectionHolds) {
    SetHubOptions({{"keepAliveMs", 1000}});
    Inbox inbox;
    auto manager = Connect(HubType::User, &inbox);
    ASSERT_TRUE(manager);
    // The server's ping records reach no handler; the connection outlives twenty of them.
    RawHubClient watcher;
    ASSERT_TRUE(watcher.Connect(server_->HubPort(), "/chatHub"));
    ASSERT_TRUE(watcher.Write(std::string(WebSocketClient::kProtocolHandshake)));
    int pings = 0;
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && !watcher.Closed()) {
        if (const auto message =
                watcher.Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()))) {
            for (const json& record : RawHubClient::Records(*message)) {
                pings += record == json{{"type", 6}} ? 1 : 0;
            }
        }
    }
    // The server checks once a second whether a ping is due, so at an interval of 1 s one goes
    // out about every 2 s.
    EXPECT_GE(pings, 8) << "the server's keep-alive did not run";
    EXPECT_TRUE(manager->IsConnected());
    EXPECT_EQ(Disconnects(), json::array());
    for (const json& item : inbox.Items()) {
        EXPECT_NE(item.value("type", 0), 6) << item.dump();
    }
    auto answer = manager->SendRequestWithResult(Envelope(1700, json::object()), "ProcessRequest", 10);
    ASSERT_EQ(answer.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(answer.get()["result"].value("success", false));
}

// The server's client time-out (3 s here) runs only for a client that has sent a ping record:
// WebSocket ping and pong frames are answered below the hub layer and never count. Our client
// answers the server's pings with ping frames only and never sends a ping record, so a real
// server never starts timing it out and an idle connection is not dropped.
TEST_F(AspNetLinkTest,
       ClientTimeoutLeavesAClientThatAnswersPingsWithFramesOnlyConnectedButDropsOneThatPingedOnce) {
    SetHubOptions({{"keepAliveMs", 1000}, {"clientTimeoutMs", 3000}});

    auto manager = Connect(HubType::User);
    ASSERT_TRUE(manager);

    // A bare client that sends one ping record and then stays silent.
    RawHubClient pingedOnce;
    ASSERT_TRUE(pingedOnce.Connect(server_->HubPort(), "/userHub"));
    ASSERT_TRUE(pingedOnce.Write(std::string(WebSocketClient::kProtocolHandshake)));
    ASSERT_TRUE(pingedOnce.Write("{\"type\":6}\x1e"));
    // A bare client that only sends WebSocket ping frames, every second.
    RawHubClient framesOnly;
    ASSERT_TRUE(framesOnly.Connect(server_->HubPort(), "/userHub"));
    ASSERT_TRUE(framesOnly.Write(std::string(WebSocketClient::kProtocolHandshake)));

    const auto start = Clock::now();
    std::optional<Clock::duration> droppedAfter;
    while (Clock::now() - start < 10s) {
        ASSERT_TRUE(framesOnly.Ping("{\"type\":6}\x1e"));
        // A second between pings, spent waiting for either client to be dropped.
        if (droppedAfter) {
            framesOnly.WaitClosed(1s);
        } else if (pingedOnce.WaitClosed(1s)) {
            droppedAfter = Clock::now() - start;
        }
    }
    ASSERT_TRUE(droppedAfter);
    EXPECT_GE(*droppedAfter, 2900ms);
    std::cout << "the client that pinged once was dropped after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(*droppedAfter).count() << " ms\n";
    // Dropped after its time-out, with the close record of a server-side time-out.
    ASSERT_TRUE(pingedOnce.Closed());
    std::vector<json> lastRecords;
    while (const auto message = pingedOnce.Next(0ms)) {
        lastRecords = RawHubClient::Records(*message);
    }
    ASSERT_FALSE(lastRecords.empty());
    EXPECT_EQ(lastRecords.back().value("type", 0), 7) << lastRecords.back().dump();
    EXPECT_EQ(lastRecords.back().value("error", ""), "Connection closed with an error.")
        << lastRecords.back().dump();

    EXPECT_FALSE(framesOnly.Closed());
    EXPECT_TRUE(manager->IsConnected());
    EXPECT_EQ(Disconnects().size(), 1u) << Disconnects().dump();
    auto answer = manager->SendRequestWithResult(Envelope(1700, json::object()), "ProcessRequest", 10);
    ASSERT_EQ(answer.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(answer.get()["result"].value("success", false));
}

// Servers need not send pings (a real hub can be set without keep-alive, or with one longer than
// our time-out): the link's own WebSocket pings, answered with pongs by the server below the hub
// layer, keep the connection. The program's waits (ping after 15 s, lost after 30 s) against a
// server without keep-alive and one of 40 s, here a fiftieth as long (ping after 300 ms, lost
// after 600 ms, a keep-alive of 800 ms), watched for ten times the time-out.
class AspNetKeepAliveTest : public AspNetLinkTest, public testing::WithParamInterface<int> {};

TEST_P(AspNetKeepAliveTest, ThePingsOfTheLinkKeepTheConnection) {
    SetHubOptions({{"keepAliveMs", GetParam()}});
    auto manager = std::make_shared<WebSocketRequestManager>(
        WebSocketRequestManager::Options{.keepAliveInterval = 300ms, .serverTimeout = 600ms});
    ASSERT_TRUE(manager->Start("127.0.0.1", server_->HubPort(), HubType::User, 5));
    managers_.push_back(manager);
    std::mutex mutex;
    std::condition_variable changed;
    bool lost = false;
    manager->SetConnectionLost([&] {
        {
            std::lock_guard lock(mutex);
            lost = true;
        }
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, 6s, [&] { return lost; }))
            << "lost with a keep-alive of " << GetParam() << " ms";
    }
    EXPECT_TRUE(manager->IsConnected());
    EXPECT_EQ(Disconnects(), json::array());
    auto answer = manager->SendRequestWithResult(Envelope(1700, json::object()), "ProcessRequest", 10);
    ASSERT_EQ(answer.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(answer.get()["result"].value("success", false));
    manager->Stop();
}

// No keep-alive within the watch (an hour), and one a third longer than the link's time-out.
INSTANTIATE_TEST_SUITE_P(ServerKeepAlive, AspNetKeepAliveTest, testing::Values(3600000, 800),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 800 ? std::string("LongerThanTheTimeOut")
                                                      : std::string("None");
                         });

// The server's 32 KB default (MaximumReceiveMessageSize) counts a record with its separator: a
// record of exactly 32 KB is answered, one byte more makes the server send a close record with an
// error and close. Our link refuses the larger record itself, before sending, and keeps the
// connection.
TEST_F(AspNetLinkTest, ARecordOverThirtyTwoKilobytesIsRefusedByTheServerAndNotSentByOurLink) {
    // An invocation of ProcessRequest of exactly `bytes` bytes, separator included.
    const auto envelopeOfSize = [](std::size_t bytes) {
        const std::size_t base =
            WebSocketClient::InvocationSize(Envelope(1204, {{"Url", ""}}).dump(), "ProcessRequest");
        return Envelope(1204, {{"Url", std::string(bytes - base, 'x')}});
    };
    const std::size_t limit = WebSocketClient::kMaxSentRecordBytes;
    for (const std::size_t bytes : {limit, limit + 1}) {
        SCOPED_TRACE(bytes);
        RawHubClient client;
        ASSERT_TRUE(client.Connect(server_->HubPort(), "/userHub"));
        ASSERT_TRUE(client.Write(std::string(WebSocketClient::kProtocolHandshake)));
        const std::string record =
            WebSocketClient::FormatInvocation(envelopeOfSize(bytes).dump(), "ProcessRequest");
        ASSERT_EQ(record.size(), bytes);
        ASSERT_TRUE(client.Write(record));
        std::vector<json> records;
        while (const auto message = client.Next(2s)) {
            for (const json& value : RawHubClient::Records(*message)) {
                records.push_back(value);
            }
            if (!records.empty() &&
                (records.back().value("type", 0) == 3 || records.back().value("type", 0) == 7)) {
                break;
            }
        }
        ASSERT_FALSE(records.empty());
        if (bytes <= limit) {
            EXPECT_EQ(records.back(),
                      json::parse(R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})"));
            EXPECT_FALSE(client.Closed());
        } else {
            EXPECT_EQ(records.back(),
                      json::parse(
                          R"({"type":7,"error":"Connection closed with an error.","allowReconnect":true})"));
            EXPECT_TRUE(client.WaitClosed(kBound));
        }
    }

    auto manager = Connect(HubType::User);
    ASSERT_TRUE(manager);
    auto atLimit = manager->SendRequestWithResult(envelopeOfSize(limit), "ProcessRequest", 10);
    ASSERT_EQ(atLimit.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(atLimit.get()["result"].value("success", false));

    auto over = manager->SendRequestWithResult(envelopeOfSize(limit + 1), "ProcessRequest", 10);
    ASSERT_EQ(over.wait_for(kBound), std::future_status::ready);
    try {
        over.get();
        ADD_FAILURE() << "answered";
    } catch (const RequestError& error) {
        EXPECT_EQ(error.reason(), RequestFailure::TooLarge) << error.what();
    }
    // Nothing went out, so the server kept the connection and the next request is answered.
    EXPECT_TRUE(manager->IsConnected());
    auto after = manager->SendRequestWithResult(Envelope(1700, json::object()), "ProcessRequest", 10);
    ASSERT_EQ(after.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(after.get()["result"].value("success", false));
    // The server ended one connection for an error: the bare client's over the limit.
    json ended = json::array();
    for (const json& event : Disconnects()) {
        if (event["error"].is_string()) {
            ended.push_back(event);
        }
    }
    ASSERT_EQ(ended.size(), 1u) << Disconnects().dump();
    EXPECT_NE(ended[0]["error"].get<std::string>().find("maximum message size of 32768B"), std::string::npos)
        << ended.dump();
}

// A server that serves another protocol than JSON refuses the handshake with an error record and
// closes; opening the hub fails instead of counting as connected.
TEST_F(AspNetLinkTest, AHandshakeRefusedByAServerRequiringAnotherProtocol) {
    SetHubOptions({{"protocols", json::array({"messagepack"})}});
    {
        WebSocketClient client;
        ASSERT_FALSE(client.Connect("127.0.0.1", server_->HubPort()));
        ASSERT_FALSE(client.Handshake("127.0.0.1:" + std::to_string(server_->HubPort()), "/userHub"));
        std::vector<json> records;
        for (;;) {
            auto received = client.Receive();
            if (!received) {
                break;
            }
            records.insert(records.end(), received.value().begin(), received.value().end());
        }
        const std::vector<json> refusal{json{{"error", "The protocol 'json' is not supported."}}};
        EXPECT_EQ(records, refusal);
    }
    // Our link waits for the handshake answer: the refusal is a failed start, not a lost connection.
    auto manager = std::make_shared<WebSocketRequestManager>();
    const auto before = Clock::now();
    EXPECT_FALSE(manager->Start("127.0.0.1", server_->HubPort(), HubType::User, 2));
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_FALSE(manager->IsConnected());
    EXPECT_EQ(server_->Connections().value("user", -1), 0);
}

}  // namespace
}  // namespace aspnetlinktest
