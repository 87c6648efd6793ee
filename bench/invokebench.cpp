// orv-bench-invoke: request round trips of the agent link against a running agent (simulator),
// one at a time, the same small request as the official client's side of the comparison.
// Prints "per_request_us <mean>" for the timed requests, then the process's processor time
// ("cpu_us_per_request") and voluntary context switches ("voluntary_switches_per_request") per
// timed request: what a round trip costs the client whatever else the machine runs.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include <sys/resource.h>

#include "Communication/hubtype.h"
#include "Communication/websocketrequestmanager.h"

namespace {

struct Usage {
    double cpuSeconds = 0;
    long voluntarySwitches = 0;
};

Usage ProcessUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

}  // namespace

int main(int argc, char** argv) {
    using tavero::orv::communication::HubType;
    using tavero::orv::communication::WebSocketRequestManager;

    if (argc != 4) {
        fmt::print(stderr, "usage: orv-bench-invoke <port> <warm-up requests> <timed requests>\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int warmUp = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    if (port == 0 || warmUp < 0 || count <= 0) {
        fmt::print(stderr, "orv-bench-invoke: bad arguments\n");
        return 2;
    }
    spdlog::set_level(spdlog::level::off);

    const nlohmann::json envelope = {{"Request", R"({"IsRequired":true})"}, {"TypeCode", 1203}};
    constexpr std::string_view kTarget = "ProcessRequest";

    auto manager = std::make_shared<WebSocketRequestManager>();
    if (!manager->Start("127.0.0.1", port, HubType::User, 10)) {
        fmt::print(stderr, "orv-bench-invoke: no agent on port {}\n", port);
        return 1;
    }
    manager->SetUnhandledMessage([](const nlohmann::json&) {});
    try {
        for (int i = 0; i < warmUp; ++i) {
            manager->SendRequestWithResult(envelope, kTarget, 30).get();
        }
        const auto usageBefore = ProcessUsage();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            manager->SendRequestWithResult(envelope, kTarget, 30).get();
        }
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        const auto usageAfter = ProcessUsage();
        fmt::print("per_request_us {:.2f}\n", elapsed.count() / count);
        fmt::print("cpu_us_per_request {:.2f}\n",
                   (usageAfter.cpuSeconds - usageBefore.cpuSeconds) * 1e6 / count);
        fmt::print("voluntary_switches_per_request {:.3f}\n",
                   static_cast<double>(usageAfter.voluntarySwitches - usageBefore.voluntarySwitches) / count);
    } catch (const std::exception& error) {
        fmt::print(stderr, "orv-bench-invoke: {}\n", error.what());
        manager->Stop();
        return 1;
    }
    manager->Stop();
    return 0;
}
