// The agent link with the program's own waits (a WebSocket ping after 15 s without anything from
// the agent, lost after 30 s with neither a record nor a pong) against a real hub server that sends
// no ping records, and against one whose keep-alive (40 s) is longer than that time-out. Each case
// watches one kept hub for a minute: no loss, one connection, a quiet log. These cases spend their
// time waiting, so the test command runs them (label aspnet-hold) beside its busy stages.
//
// ORV_ASPNET_HOLD_SECONDS sets another length; by hand, ten minutes each:
//   ORV_ASPNET_HOLD_SECONDS=600 test_aspnet_hold
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "Communication/hubconnectionkeeper.h"
#include "Communication/hubtype.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/websocketrequestmanager.h"
#include "hubserverprocess.h"

namespace aspnetholdtest {
namespace {

using namespace tavero::orv::communication;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Counts the bytes the link logs, as the program's file would hold them.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::size_t Bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        bytes_ += formatted.size();
    }
    void flush_() override {}

private:
    std::size_t bytes_ = 0;
};

std::chrono::seconds HoldLength() {
    if (const char* value = std::getenv("ORV_ASPNET_HOLD_SECONDS")) {
        if (const int seconds = std::atoi(value); seconds > 0) {
            return std::chrono::seconds(seconds);
        }
    }
    return 60s;
}

struct ServerKeepAlive {
    const char* name;
    int keepAliveMs;
};

class AspNetHoldTest : public testing::TestWithParam<ServerKeepAlive> {};

TEST_P(AspNetHoldTest, OneKeptHubStaysConnectedWithoutALoss) {
    // The program's waits, whatever another case of this process may have set.
    WebSocketRequestManager::SetDefaultOptions(WebSocketRequestManager::Options{});
    HubServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(0, &error)) << error;
    ASSERT_TRUE(server.SetHubOptions({{"keepAliveMs", GetParam().keepAliveMs}}));
    ASSERT_TRUE(server.Clear());

    auto sink = std::make_shared<CountingSink>();
    auto logger = std::make_shared<spdlog::logger>("hold", sink);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [thread %t] %v");
    logger->set_level(spdlog::level::info);
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(logger);

    std::mutex mutex;
    std::condition_variable changed;
    int lost = 0;
    int restored = 0;
    std::size_t logBytes = 0;
    json events;
    {
        HubConnectionKeeper keeper(HubType::User, "127.0.0.1", server.HubPort(), ReconnectPolicy{});
        keeper.SetCallbacks(
            [&] {
                {
                    std::lock_guard lock(mutex);
                    ++lost;
                }
                changed.notify_all();
            },
            [&] {
                {
                    std::lock_guard lock(mutex);
                    ++restored;
                }
                changed.notify_all();
            });
        keeper.Watch(nullptr);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return restored > 0; }));
            // Woken only by a loss (or a second connection); otherwise the whole length.
            changed.wait_for(lock, HoldLength(), [&] { return lost > 0 || restored > 1; });
        }
        const auto manager = keeper.Current();
        ASSERT_TRUE(manager);
        EXPECT_TRUE(manager->IsConnected());
        auto answer = manager->SendRequestWithResult(
            json{{"TypeCode", 1700}, {"Request", json::object().dump()}}, "ProcessRequest", 10);
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(answer.get()["result"].value("success", false));
        events = server.Events();
        logBytes = sink->Bytes();
    }
    spdlog::set_default_logger(previous);

    int connects = 0;
    int disconnects = 0;
    for (const json& event : events) {
        connects += event.value("event", "") == "connected" ? 1 : 0;
        disconnects += event.value("event", "") == "disconnected" ? 1 : 0;
    }
    std::lock_guard lock(mutex);
    std::printf(
        "[hold] server keep-alive %s, %lld s: %d connections (server: %d connected, %d disconnected), "
        "%d losses, %zu bytes of the link's log\n",
        GetParam().name, static_cast<long long>(HoldLength().count()), restored, connects, disconnects, lost,
        logBytes);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(connects, 1) << events.dump();
    EXPECT_EQ(disconnects, 0) << events.dump();
    // The first connection's few lines; nothing repeats while it holds.
    EXPECT_LT(logBytes, 2048u);
}

// No keep-alive within the watch (an hour), and one of 40 s, longer than the link's 30 s time-out.
INSTANTIATE_TEST_SUITE_P(ServerKeepAlive, AspNetHoldTest,
                         testing::Values(ServerKeepAlive{"None", 3600000},
                                         ServerKeepAlive{"FortySeconds", 40000}),
                         [](const testing::TestParamInfo<ServerKeepAlive>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace aspnetholdtest
