// The agent link against its anchors, in one process and one run: request round trips, pipelined
// requests, pushed messages and the splitting and parsing of a large message. Each pair of
// benchmarks is compared only within the same run (scripts/bench prints the ratios).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#endif

#include "Communication/hubtype.h"
#include "Communication/websocketclient.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"
#include "echoserver.h"
#include "pushsource.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::bench::EchoServer;
using tavero::orv::bench::PushSource;
using tavero::orv::communication::HubType;
using tavero::orv::communication::WebSocketClient;
using tavero::orv::communication::WebSocketRequestManager;

constexpr char kRecordSeparator = '\x1e';
constexpr std::string_view kTarget = "ProcessRequest";
constexpr int kPipelineDepth = 10;
constexpr int kPushBatch = 1000;
constexpr int kLargeRecordCount = 10000;

// A small write that the agent stores and completes at once, without pushing anything back.
const json& SmallEnvelope() {
    static const json envelope = {{"Request", R"({"IsRequired":true})"}, {"TypeCode", 1203}};
    return envelope;
}

// What goes on the wire for one request; the anchor echoes exactly these bytes.
const std::string& SmallInvocationRecord() {
    static const std::string record = WebSocketClient::FormatInvocation(SmallEnvelope().dump(), kTarget);
    return record;
}

std::string PushRecord(int index) {
    // A state push as the agent sends it: a type-1 record of about 90 bytes.
    return fmt::format(
               R"({{"type":1,"target":"ReceiveMessage","arguments":[{{"typeCode":1100,"response":"{}"}}]}})",
               index % 5) +
           kRecordSeparator;
}

std::string ChatRecord(int index) {
    const json message = {
        {"Message", fmt::format("Message number {} of the conversation, with some text", index)},
        {"Tenant", std::to_string(index % 4)},
        {"UserId", fmt::format("specialist{}", index % 7)},
        {"UserName", "Ana Lima"}};
    const json record = {{"type", 1},
                         {"target", "ReceiveMessage"},
                         {"arguments", json::array({{{"typeCode", 100}, {"response", message.dump()}}})}};
    return record.dump() + kRecordSeparator;
}

// A synchronous Beast client, connected and upgraded on the hub path.
struct BareClient {
    net::io_context io;
    beast::websocket::stream<tcp::socket> ws{io};

    explicit BareClient(std::uint16_t port) {
        ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.handshake(fmt::format("127.0.0.1:{}", port), "/userHub");
        ws.text(true);
    }
    ~BareClient() {
        beast::error_code ignored;
        ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
};

std::shared_ptr<WebSocketRequestManager> StartManager(std::uint16_t port) {
    auto manager = std::make_shared<WebSocketRequestManager>();
    if (!manager->Start("127.0.0.1", port, HubType::User, 10)) {
        throw std::runtime_error("the request manager did not connect");
    }
    return manager;
}

std::unique_ptr<AgentSimulator> StartSimulator() {
    auto simulator = std::make_unique<AgentSimulator>();
    std::string error;
    if (!simulator->Start(&error)) {
        throw std::runtime_error("the simulator did not start: " + error);
    }
    return simulator;
}

// --- Goal 1 and 8: request round trips -------------------------------------------------------

void BM_RoundTrip_BeastEcho(benchmark::State& state) {
    EchoServer server;
    BareClient client(server.Port());
    const std::string& record = SmallInvocationRecord();
    beast::flat_buffer buffer;
    for (auto _ : state) {
        client.ws.write(net::buffer(record));
        client.ws.read(buffer);
        benchmark::DoNotOptimize(buffer.data().data());
        buffer.consume(buffer.size());
    }
    client.ws.close(beast::websocket::close_code::normal);
}

void BM_RoundTrip_Orv(benchmark::State& state) {
    auto simulator = StartSimulator();
    auto manager = StartManager(simulator->Port());
    manager->SetUnhandledMessage([](const json&) {});
    for (auto _ : state) {
        auto answer = manager->SendRequestWithResult(SmallEnvelope(), kTarget, 30).get();
        benchmark::DoNotOptimize(answer);
    }
    manager->Stop();
}

// Diagnostics: which side of the pair costs what. The bare client against the simulator shows the
// simulator's share; the agent link against a hub that answers at once shows the client's share.
void BM_RoundTrip_BeastToSimulator(benchmark::State& state) {
    auto simulator = StartSimulator();
    BareClient client(simulator->Port());
    client.ws.write(net::buffer(WebSocketClient::kProtocolHandshake));
    beast::flat_buffer buffer;
    const auto readUntil = [&](std::string_view marker) {
        for (;;) {
            client.ws.read(buffer);
            const std::string_view message(static_cast<const char*>(buffer.data().data()), buffer.size());
            const bool found = message.find(marker) != std::string_view::npos;
            buffer.consume(buffer.size());
            if (found) {
                return;
            }
        }
    };
    readUntil("{}\x1e");
    const std::string& record = SmallInvocationRecord();
    for (auto _ : state) {
        client.ws.write(net::buffer(record));
        readUntil(R"("type":3)");
    }
    client.ws.close(beast::websocket::close_code::normal);
}

void BM_RoundTrip_OrvToBareHub(benchmark::State& state) {
    EchoServer server(std::string(R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})") +
                      kRecordSeparator);
    auto manager = StartManager(server.Port());
    manager->SetUnhandledMessage([](const json&) {});
    for (auto _ : state) {
        auto answer = manager->SendRequestWithResult(SmallEnvelope(), kTarget, 30).get();
        benchmark::DoNotOptimize(answer);
    }
    manager->Stop();
}

void BM_Pipelined10_Orv(benchmark::State& state) {
    auto simulator = StartSimulator();
    auto manager = StartManager(simulator->Port());
    manager->SetUnhandledMessage([](const json&) {});
    std::vector<std::future<json>> answers;
    answers.reserve(kPipelineDepth);
    for (auto _ : state) {
        for (int i = 0; i < kPipelineDepth; ++i) {
            answers.push_back(manager->SendRequestWithResult(SmallEnvelope(), kTarget, 30));
        }
        for (auto& answer : answers) {
            benchmark::DoNotOptimize(answer.get());
        }
        answers.clear();
    }
    state.SetItemsProcessed(state.iterations() * kPipelineDepth);
    manager->Stop();
}

// --- Goal 3: pushed messages ------------------------------------------------------------------

// How often this thread has gone to sleep (voluntary context switches; 0 where not known).
long ThreadSleeps() {
#ifdef __linux__
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        return usage.ru_nvcsw;
    }
#endif
    return 0;
}

// The processor time this thread has used.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::shared_ptr<const std::string> PushBatchFrames() {
    static const auto frames = [] {
        std::vector<std::string> messages;
        for (int i = 0; i < kPushBatch; ++i) {
            messages.push_back(PushRecord(i));
        }
        return std::make_shared<const std::string>(PushSource::FrameTexts(messages));
    }();
    return frames;
}

// Keeps this thread, and every thread started while it lives, on the processor this thread runs on
// now; the previous set comes back at the end. Ours is read by a thread of its own: left to the
// scheduler, that thread and this one sat on different processors of the shared virtual machine,
// which do not run alike, and the ratio of 100 pairs went from 0.42 to 1.23 between repetitions of
// one run. On one processor both sides meet the same conditions.
class OneProcessor {
public:
    OneProcessor() {
#ifdef __linux__
        if (sched_getaffinity(0, sizeof previous_, &previous_) != 0) {
            return;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
#endif
    }
    ~OneProcessor() {
#ifdef __linux__
        if (pinned_) {
            sched_setaffinity(0, sizeof previous_, &previous_);
        }
#endif
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
#ifdef __linux__
    cpu_set_t previous_{};
    bool pinned_ = false;
#endif
};

// Both sides run in every iteration, one right after the other and in turns first, each timed by
// the processor time of the thread that does its work, as goal 4's pair is (see below): timed
// apart in real time, as two benchmarks, the ratio followed whatever else ran on the machine in
// each side's moments (0.59 in one run, 0.88 in another).
//
// Anchor: this thread reads the batch with a synchronous Beast stream and parses each record with
// nlohmann::json. Ours: the same batch from a push source of its own through a
// WebSocketRequestManager: its reader thread's Receive, the record's checks and parse, the routing
// and the unhandled-message callback. Ours is timed by the reader thread itself: the callback
// reads that thread's processor time at the batch's last record, and a batch costs the growth
// since the previous batch's last record (between batches the reader only waits in poll).
// Counters: the mean processor time of each side per batch, the median of the per-iteration ratio
// anchor / ours (a rate ratio: below 1 when ours is slower), and, not compared, each side's real
// time per batch (ours from the push until this thread saw the last record) and how often its
// reading thread slept per batch.
void BM_Push_Pair(benchmark::State& state) {
    const OneProcessor pinned;
    const auto frames = PushBatchFrames();

    PushSource anchorSource;
    BareClient client(anchorSource.Port());
    client.ws.write(net::buffer(WebSocketClient::kProtocolHandshake));
    beast::flat_buffer buffer;
    client.ws.read(buffer);  // the handshake answer
    buffer.consume(buffer.size());

    auto oursSource = std::make_unique<PushSource>();
    auto manager = StartManager(oursSource->Port());
    std::atomic<std::int64_t> received{0};
    std::atomic<std::int64_t> target{0};
    std::atomic<double> readerSecondsAtTarget{0};
    std::atomic<long> readerSleepsAtTarget{0};
    manager->SetUnhandledMessage([&](const json& message) {
        benchmark::DoNotOptimize(message);
        if (received.fetch_add(1) + 1 == target.load(std::memory_order_relaxed)) {
            readerSecondsAtTarget.store(ThreadSeconds());
            readerSleepsAtTarget.store(ThreadSleeps());
            received.notify_all();
        }
    });

    struct Sample {
        double cpu = 0;
        double wall = 0;
        double sleeps = 0;
    };
    const auto anchorBatch = [&]() -> Sample {
        anchorSource.Emit(frames);
        const auto wallStart = std::chrono::steady_clock::now();
        const double start = ThreadSeconds();
        const long sleepsBefore = ThreadSleeps();
        for (int i = 0; i < kPushBatch; ++i) {
            client.ws.read(buffer);
            const std::string_view message(static_cast<const char*>(buffer.data().data()), buffer.size());
            const auto record = message.substr(0, message.find(kRecordSeparator));
            benchmark::DoNotOptimize(json::parse(record));
            buffer.consume(buffer.size());
        }
        const double cpu = ThreadSeconds() - start;
        const auto sleeps = static_cast<double>(ThreadSleeps() - sleepsBefore);
        return {cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
                sleeps};
    };
    std::int64_t expected = 0;
    double readerSecondsBefore = 0;
    long readerSleepsBefore = 0;
    const auto oursBatch = [&]() -> Sample {
        expected += kPushBatch;
        target = expected;
        const auto wallStart = std::chrono::steady_clock::now();
        oursSource->Emit(frames);
        for (auto now = received.load(); now < expected; now = received.load()) {
            received.wait(now);
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double readerSeconds = readerSecondsAtTarget.load();
        const double cpu = readerSeconds - readerSecondsBefore;
        readerSecondsBefore = readerSeconds;
        const long readerSleeps = readerSleepsAtTarget.load();
        const auto sleeps = static_cast<double>(readerSleeps - readerSleepsBefore);
        readerSleepsBefore = readerSleeps;
        return {cpu, wall, sleeps};
    };

    // Unmeasured pairs: the allocator's and the sockets' buffers reach their working size, and the
    // reader's clock has a previous batch to count from.
    for (int i = 0; i < 10; ++i) {
        anchorBatch();
        oursBatch();
    }

    Sample anchorTotal;
    Sample oursTotal;
    std::vector<double> ratios;
    bool anchorFirst = true;
    for (auto _ : state) {
        Sample anchor;
        Sample ours;
        if (anchorFirst) {
            anchor = anchorBatch();
            ours = oursBatch();
        } else {
            ours = oursBatch();
            anchor = anchorBatch();
        }
        anchorFirst = !anchorFirst;
        anchorTotal.cpu += anchor.cpu;
        anchorTotal.wall += anchor.wall;
        oursTotal.cpu += ours.cpu;
        oursTotal.wall += ours.wall;
        anchorTotal.sleeps += anchor.sleeps;
        oursTotal.sleeps += ours.sleeps;
        ratios.push_back(anchor.cpu / ours.cpu);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto count = static_cast<double>(state.iterations());
    state.counters["anchor_us"] = anchorTotal.cpu * 1e6 / count;
    state.counters["ours_us"] = oursTotal.cpu * 1e6 / count;
    state.counters["anchor_wall_us"] = anchorTotal.wall * 1e6 / count;
    state.counters["ours_wall_us"] = oursTotal.wall * 1e6 / count;
    state.counters["anchor_sleeps"] = anchorTotal.sleeps / count;
    state.counters["ours_sleeps"] = oursTotal.sleeps / count;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["batch"] = kPushBatch;

    manager->SetUnhandledMessage(nullptr);
    // The source never answers a closing handshake: dropping it first spares Stop() its wait.
    oursSource.reset();
    manager->Stop();
}

// --- Goal 4: splitting and parsing one large message -------------------------------------------

struct LargeMessage {
    std::string text;                      // every record, each followed by the separator
    std::vector<std::string_view> pieces;  // the records without their separators
};

const LargeMessage& Large() {
    static const LargeMessage large = [] {
        LargeMessage result;
        for (int i = 0; i < kLargeRecordCount; ++i) {
            result.text += ChatRecord(i);
        }
        std::string_view rest = result.text;
        while (!rest.empty()) {
            const auto separator = rest.find(kRecordSeparator);
            result.pieces.push_back(rest.substr(0, separator));
            rest.remove_prefix(separator + 1);
        }
        return result;
    }();
    return large;
}

// Both sides run in every iteration, one right after the other and in turns first, each timed by
// the processor time of this thread: the clock frequency, the other work on the machine and the
// state of the caches are then the same for both, and the time the receiving side spends waiting
// for the push source's bytes (a thread of its own) counts for neither. Timed apart in real time,
// as separate benchmarks, the two sides landed in different moments of a shared machine and their
// ratio wandered between 0.64 and 1.46 from run to run.
//
// Anchor: nlohmann::json parsing the 10,000 records, already split, from memory. Ours: the same
// records as one WebSocket message, received from the socket (the copy out of the kernel and the
// frame's checks included), split at the separators and parsed by WebSocketClient::Receive.
// Counters: the mean processor time of each side per message, and the median of the per-iteration
// ratio anchor / ours (a throughput ratio: below 1 when ours is slower).

void BM_LargeBuffer_Pair(benchmark::State& state) {
    const auto& large = Large();
    const auto frame = std::make_shared<const std::string>(PushSource::FrameText(large.text));
    PushSource source;
    WebSocketClient client;
    if (client.Connect("127.0.0.1", source.Port()) ||
        client.Handshake(fmt::format("127.0.0.1:{}", source.Port()), "/userHub")) {
        state.SkipWithError("could not connect to the push source");
        return;
    }
    if (!client.Receive()) {  // the handshake answer
        state.SkipWithError("no handshake answer");
        return;
    }
    const auto parseAlone = [&] {
        const double start = ThreadSeconds();
        std::vector<json> values;
        for (const auto piece : large.pieces) {
            values.push_back(json::parse(piece));
        }
        benchmark::DoNotOptimize(values.data());
        values = {};
        return ThreadSeconds() - start;
    };
    const auto receive = [&]() -> double {
        const double start = ThreadSeconds();
        source.Emit(frame);
        std::size_t records = 0;
        while (records < large.pieces.size()) {
            auto values = client.Receive();
            if (!values) {
                return -1;
            }
            records += values.value().size();
        }
        return ThreadSeconds() - start;
    };
    // One unmeasured pair: the allocator's and the socket's buffers reach their working size.
    parseAlone();
    if (receive() < 0) {
        state.SkipWithError("receive failed");
        return;
    }
    double anchorSeconds = 0;
    double oursSeconds = 0;
    std::vector<double> ratios;
    bool anchorFirst = true;
    for (auto _ : state) {
        double anchor = 0;
        double ours = 0;
        if (anchorFirst) {
            anchor = parseAlone();
            ours = receive();
        } else {
            ours = receive();
            anchor = parseAlone();
        }
        anchorFirst = !anchorFirst;
        if (ours <= 0) {
            state.SkipWithError("receive failed");
            return;
        }
        anchorSeconds += anchor;
        oursSeconds += ours;
        ratios.push_back(anchor / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto count = static_cast<double>(state.iterations());
    state.counters["anchor_ms"] = anchorSeconds * 1e3 / count;
    state.counters["ours_ms"] = oursSeconds * 1e3 / count;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["message_bytes"] = static_cast<double>(large.text.size());
    client.Stop();
}

constexpr double kMinTime = 0.4;

BENCHMARK(BM_RoundTrip_BeastEcho)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BM_RoundTrip_Orv)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BM_RoundTrip_BeastToSimulator)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BM_RoundTrip_OrvToBareHub)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BM_Pipelined10_Orv)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BM_Push_Pair)->Iterations(100);
BENCHMARK(BM_LargeBuffer_Pair)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
    // Log lines of the link and the simulator would be part of what is measured.
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
