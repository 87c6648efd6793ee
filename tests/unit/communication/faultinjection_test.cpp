// The agent link against the simulator while the simulator misbehaves: a dead agent, a silent one,
// close records, broken and oversized messages, refused handshakes and many requesters at once.
// Whatever happens, every request ends (with its own answer or an error), nothing hangs and no
// answer reaches another request. The figures are printed at the end of the run.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Communication/freememoryreturner.h"
#include "Communication/hubconnectionkeeper.h"
#include "Communication/hubtype.h"
#include "Communication/peermisbehaviour.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/requesterror.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"
#include "fakes/fakehubserver.h"
#include "fakes/logcapture.h"

namespace tavero::orv::agentsim {
namespace {

using communication::FreeMemoryReturner;
using communication::HubConnectionKeeper;
using communication::HubType;
using communication::ReconnectPolicy;
using communication::RequestError;
using communication::RequestFailure;
using communication::WebSocketRequestManager;
using testing::LogCapture;
using json = nlohmann::json;
using namespace std::chrono_literals;

// How long a test waits for anything that must happen. Only reached when something is broken.
constexpr auto kBound = 10s;
// The request time-out of the running program: a request that only ends by it was not failed
// promptly.
constexpr int kProgramRequestSeconds = 30;

// --- Figures of the whole run -------------------------------------------------------------

struct Figures {
    std::atomic<int> cases{0};
    std::atomic<int> faultsInjected{0};
    std::atomic<int> faultsSurvived{0};
    std::atomic<int> requestsSent{0};
    std::atomic<int> answeredByOwnCompletion{0};
    std::atomic<int> endedWithError{0};
    std::atomic<int> lost{0};          // never ended within the bound
    std::atomic<int> misdelivered{0};  // ended with another request's answer
};

Figures& Totals() {
    static Figures figures;
    return figures;
}

class FiguresPrinter : public ::testing::Environment {
public:
    void TearDown() override {
        const auto& f = Totals();
        std::printf(
            "[fault injection] cases run: %d, faults injected: %d, faults survived: %d, requests sent: %d, "
            "answered by their own completion: %d, ended with an error: %d, requests lost: %d, "
            "answers misdelivered: %d\n",
            f.cases.load(), f.faultsInjected.load(), f.faultsSurvived.load(), f.requestsSent.load(),
            f.answeredByOwnCompletion.load(), f.endedWithError.load(), f.lost.load(), f.misdelivered.load());
    }
};

const auto* const kFiguresPrinter = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

// --- Requests and what became of them -----------------------------------------------------

struct Outcome {
    bool ended = false;
    std::optional<json> answer;  // the completion record
    std::string error;           // the failure text
};

// Answered requests stay here until the process ends. The standard library counts references to
// an exception with atomics ThreadSanitizer does not see, so a failure text read here and then
// released by the manager's thread would be reported as a race; kept here, the exception is
// released by this thread.
void KeepUntilExit(std::shared_future<json> future) {
    static std::mutex mutex;
    static std::vector<std::shared_future<json>> kept;
    std::lock_guard lock(mutex);
    kept.push_back(std::move(future));
}

// Waits (bounded) for a request's end and counts it.
Outcome Await(std::future<json>& future, std::chrono::milliseconds bound = kBound) {
    Outcome outcome;
    if (future.wait_for(bound) != std::future_status::ready) {
        ++Totals().lost;
        return outcome;
    }
    outcome.ended = true;
    const std::shared_future<json> shared = future.share();
    KeepUntilExit(shared);
    try {
        outcome.answer = shared.get();
    } catch (const std::exception& e) {
        outcome.error = e.what();
        ++Totals().endedWithError;
    }
    return outcome;
}

// Whether an answer is the one the simulator gives to `expectedMessage` (a result key), counted.
bool IsOwnAnswer(const Outcome& outcome, const std::string& expectedMessage) {
    if (!outcome.answer) {
        return false;
    }
    const bool own = outcome.answer->value("result", json::object()).value("message", "") == expectedMessage;
    ++(own ? Totals().answeredByOwnCompletion : Totals().misdelivered);
    return own;
}

json Envelope(int typeCode, const json& body) {
    return json{{"TypeCode", typeCode}, {"Request", body.dump()}};
}

// Requests whose answers tell them apart (the simulator's password and code rules).
struct Probe {
    json envelope;
    std::string answer;
};
const std::vector<Probe>& Probes() {
    static const std::vector<Probe> probes{
        {Envelope(1201, {{"Password", ""}}), "PasswordEmpty"},
        {Envelope(1201, {{"Password", "a"}}), "PasswordLength"},
        {Envelope(1301, {{"Code", ""}}), "GroupCodeEmpty"},
        {Envelope(1400, {{"Code", ""}}), "INVALID_PROFILE_REQUEST"},
        {Envelope(1400, {{"Code", "NO-SUCH-CODE"}}), "WRONG_PROFILE_CODE"},
    };
    return probes;
}

// Agent messages that reached the manager's callback.
class Inbox {
public:
    void Add(const json& message) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
        }
        changed_.notify_all();
    }
    std::size_t Count(const std::function<bool(const json&)>& predicate) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(), predicate));
    }
    bool WaitForCount(const std::function<bool(const json&)>& predicate, std::size_t count,
                      std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(), predicate)) >=
                   count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> messages_;
};

bool IsCompletion(const json& message) {
    return message.is_object() && message.value("type", 0) == 3;
}

std::function<bool(const json&)> PushWithTypeCode(int typeCode) {
    return [typeCode](const json& message) {
        const auto arguments = message.find("arguments");
        return arguments != message.end() && arguments->is_array() && !arguments->empty() &&
               arguments->front().is_object() && arguments->front().value("typeCode", 0) == typeCode;
    };
}

// Polls a condition that has no event of its own (the manager's connected flag) until a bound.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// --- Fixture --------------------------------------------------------------------------------

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = 0});
        ASSERT_TRUE(sim_->Start());
        port_ = sim_->Port();
        manager_ = Connect();
        ASSERT_NE(manager_, nullptr);
        ASSERT_TRUE(sim_->WaitForConnections(Hub::User, 1, kBound));
    }

    void TearDown() override {
        if (!IsSkipped()) {
            ++Totals().cases;
        }
        // Stop is bounded whatever state the connection is in.
        for (auto& manager : {manager_, restarted_}) {
            if (manager) {
                auto stopping = std::async(std::launch::async, [manager] { manager->Stop(); });
                EXPECT_EQ(stopping.wait_for(kBound), std::future_status::ready) << "Stop hung";
            }
        }
    }

    std::shared_ptr<WebSocketRequestManager> Connect(int deadlineSeconds = 5) {
        auto manager = std::make_shared<WebSocketRequestManager>();
        manager->SetUnhandledMessage([this](const json& message) { inbox_.Add(message); });
        if (!manager->Start("127.0.0.1", port_, HubType::User, deadlineSeconds)) {
            return nullptr;
        }
        return manager;
    }

    std::future<json> Send(WebSocketRequestManager& manager, const Probe& probe,
                           int timeoutSeconds = kProgramRequestSeconds) {
        ++Totals().requestsSent;
        return manager.SendRequestWithResult(probe.envelope, "ProcessRequest", timeoutSeconds);
    }

    // Sends and waits until the agent holds the request, so the fault comes after it.
    std::future<json> SendAndSeen(const Probe& probe, int timeoutSeconds = kProgramRequestSeconds) {
        const auto from = sim_->Records().Size();
        auto future = Send(*manager_, probe, timeoutSeconds);
        EXPECT_TRUE(sim_->Records().WaitFor(InvocationOf(Hub::User, "ProcessRequest"), kBound, from));
        return future;
    }

    // The agent comes back (a fresh start on the same port if it was stopped) and a new
    // connection works: the link is usable again after the fault.
    void ExpectAFreshConnectionWorks() {
        if (!sim_->IsRunning()) {
            sim_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_});
            ASSERT_TRUE(sim_->Start());
        }
        sim_->SetAnswering(Hub::User, true);
        restarted_ = Connect();
        ASSERT_NE(restarted_, nullptr);
        const auto& probe = Probes()[2];
        auto future = Send(*restarted_, probe);
        EXPECT_TRUE(IsOwnAnswer(Await(future), probe.answer));
    }

    std::unique_ptr<AgentSimulator> sim_;
    std::uint16_t port_ = 0;
    Inbox inbox_;
    std::shared_ptr<WebSocketRequestManager> manager_;
    std::shared_ptr<WebSocketRequestManager> restarted_;
};

// --- Faults that end the connection while requests wait -------------------------------------

struct ConnectionFault {
    const char* name;
    std::function<void(AgentSimulator&)> inject;
};

void PrintTo(const ConnectionFault& fault, std::ostream* out) {
    *out << fault.name;
}

class ConnectionEndingFaultTest : public FaultInjectionTest,
                                  public ::testing::WithParamInterface<ConnectionFault> {};

// Waiting requests fail at once with an error (the program's requests wait 30 s otherwise),
// the link reports the loss, stopping it is bounded, and a new connection works afterwards.
TEST_P(ConnectionEndingFaultTest, WaitingRequestsFailPromptlyAndANewConnectionWorks) {
    sim_->SetAnswering(Hub::User, false);
    std::vector<std::future<json>> waiting;
    for (const auto& probe : Probes()) {
        waiting.push_back(SendAndSeen(probe));
    }

    ++Totals().faultsInjected;
    GetParam().inject(*sim_);

    for (auto& future : waiting) {
        const auto outcome = Await(future);
        ASSERT_TRUE(outcome.ended) << "a request waited past the fault";
        EXPECT_FALSE(outcome.answer) << outcome.answer->dump();
        EXPECT_EQ(outcome.error, WebSocketRequestManager::kConnectionLostError);
    }
    EXPECT_TRUE(Eventually([&] { return !manager_->IsConnected(); }));
    EXPECT_EQ(inbox_.Count(IsCompletion), 0u);

    // Requests on the broken link end as well (written into a dead socket, or unanswered).
    auto after = Send(*manager_, Probes()[0], 1);
    const auto late = Await(after);
    EXPECT_TRUE(late.ended);
    EXPECT_FALSE(late.answer);

    ExpectAFreshConnectionWorks();
    ++Totals().faultsSurvived;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectionEndingFaultTest,
    ::testing::Values(
        ConnectionFault{"AgentKilled", [](AgentSimulator& sim) { sim.Stop(); }},
        ConnectionFault{"HubConnectionDropped", [](AgentSimulator& sim) { sim.DropConnections(Hub::User); }},
        ConnectionFault{"CloseRecordWithoutError",
                        [](AgentSimulator& sim) { sim.SendCloseRecord(Hub::User, std::nullopt); }},
        ConnectionFault{"CloseRecordWithError",
                        [](AgentSimulator& sim) {
                            sim.SendCloseRecord(Hub::User, "Server is shutting down.",
                                                /*allowReconnect=*/true);
                        }},
        ConnectionFault{"MessageOverTheReadLimit",
                        [](AgentSimulator& sim) {
                            sim.SendOversizedMessage(Hub::User, AgentSimulator::kOversizedMessageBytes + 1);
                        }},
        ConnectionFault{"MalformedRecord", [](AgentSimulator& sim) { sim.SendMalformedRecord(Hub::User); }},
        // Each message within the read limit, the record they carry never ends.
        ConnectionFault{"RecordOverTheLimitAcrossMessages",
                        [](AgentSimulator& sim) {
                            const std::size_t half = AgentSimulator::kOversizedMessageBytes / 2 + 1;
                            sim.SendRawMessage(Hub::User,
                                               R"({"type":1,"arguments":[")" + std::string(half, 'a'));
                            sim.SendRawMessage(Hub::User, std::string(half, 'a'));
                        }}),
    [](const ::testing::TestParamInfo<ConnectionFault>& info) { return std::string(info.param.name); });

// --- Faults the link lives through ------------------------------------------------------------

// A message of exactly the read limit is read like any other. It carries an agent message and is
// filled up with record separators (empty records): a 16 MiB record would measure only the JSON
// library's speed in instrumented builds, while the read limit applies to the message.
TEST_F(FaultInjectionTest, MessageOfExactlyTheReadLimitIsDeliveredAndTheLinkGoesOn) {
#if defined(__SANITIZE_THREAD__)
    // One big read on one thread: nothing for ThreadSanitizer to see, and it takes it half a
    // minute. The AddressSanitizer build runs it.
    GTEST_SKIP() << "a single-threaded size case, left to the other builds";
#endif
    ++Totals().faultsInjected;
    std::string message =
        R"({"type":1,"target":"ReceiveMessage","arguments":[{"typeCode":1901,"response":"AT_THE_LIMIT"}]})";
    message.resize(AgentSimulator::kOversizedMessageBytes, '\x1e');
    sim_->SendRawMessage(Hub::User, std::move(message));
    // Splitting 16 MiB into records takes seconds in instrumented builds.
    ASSERT_TRUE(inbox_.WaitForCount(PushWithTypeCode(1901), 1, 60s));
    EXPECT_TRUE(manager_->IsConnected());

    const auto& probe = Probes()[1];
    auto future = Send(*manager_, probe);
    EXPECT_TRUE(IsOwnAnswer(Await(future), probe.answer));
    ++Totals().faultsSurvived;
}

// A silent agent: the request ends at its own time-out; when the agent answers after all, the
// late completion is dropped instead of answering the request sent after it.
TEST_F(FaultInjectionTest, UnansweredRequestTimesOutAndItsLateCompletionIsDiscarded) {
    ++Totals().faultsInjected;
    sim_->SetAnswering(Hub::User, false);
    const auto& silent = Probes()[0];
    auto timedOut = SendAndSeen(silent, 1);
    const auto first = Await(timedOut);
    ASSERT_TRUE(first.ended);
    EXPECT_EQ(first.error, WebSocketRequestManager::kTimeoutError);

    const auto& next = Probes()[3];
    auto following = SendAndSeen(next);
    const auto& last = Probes()[4];
    auto third = SendAndSeen(last);
    sim_->SetAnswering(Hub::User, true);  // answers all three, oldest first

    EXPECT_TRUE(IsOwnAnswer(Await(following), next.answer));
    EXPECT_TRUE(IsOwnAnswer(Await(third), last.answer));
    EXPECT_EQ(inbox_.Count(IsCompletion), 0u) << "the late completion was handed on";
    EXPECT_TRUE(manager_->IsConnected());
    ++Totals().faultsSurvived;
}

// A slow agent that answers after the time-out while nothing else waits: the late completion
// goes nowhere, and the next request still gets its own answer.
TEST_F(FaultInjectionTest, LateCompletionWithNothingElseWaitingGoesNowhere) {
    ++Totals().faultsInjected;
    sim_->SetAnswerDelay(Hub::User, 1500ms);
    const auto& slow = Probes()[1];
    auto timedOut = SendAndSeen(slow, 1);
    EXPECT_EQ(Await(timedOut).error, WebSocketRequestManager::kTimeoutError);
    sim_->SetAnswerDelay(Hub::User, 0ms);

    // The agent's 1200 read pushes its value and then completes: the push arrives after the late
    // completion, so once it is here the late completion has been dealt with.
    ++Totals().requestsSent;
    auto marker = manager_->SendRequestWithResult(Envelope(1200, json::object()), "ProcessRequest", 5);
    const auto markerOutcome = Await(marker);
    ASSERT_TRUE(markerOutcome.answer);
    EXPECT_EQ(markerOutcome.answer->value("result", json::object()).value("success", false), true);
    ++Totals().answeredByOwnCompletion;
    EXPECT_TRUE(inbox_.WaitForCount(PushWithTypeCode(1200), 1));
    EXPECT_EQ(inbox_.Count(IsCompletion), 0u);

    const auto& probe = Probes()[2];
    auto future = Send(*manager_, probe);
    EXPECT_TRUE(IsOwnAnswer(Await(future), probe.answer));
    ++Totals().faultsSurvived;
}

// The agent refuses the protocol handshake: the link does not count as connected, a request on
// it ends, and once the agent accepts again a new connection works.
TEST_F(FaultInjectionTest, RefusedHandshakeEndsTheConnection) {
    ++Totals().faultsInjected;
    sim_->RefuseHandshakes(Hub::User, "The server does not support version 1 of the 'json' protocol.");
    auto refused = std::make_shared<WebSocketRequestManager>();
    refused->SetUnhandledMessage([this](const json& message) { inbox_.Add(message); });
    // A refused handshake is a failed start, never a connection that ends later.
    EXPECT_FALSE(refused->Start("127.0.0.1", port_, HubType::User, 5));
    EXPECT_FALSE(refused->IsConnected());
    auto request = Send(*refused, Probes()[0], 1);
    const auto outcome = Await(request);
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.answer);
    EXPECT_EQ(inbox_.Count(IsCompletion), 0u);
    auto stopping = std::async(std::launch::async, [refused] { refused->Stop(); });
    EXPECT_EQ(stopping.wait_for(kBound), std::future_status::ready);

    // The connection made before the refusal is untouched.
    EXPECT_TRUE(manager_->IsConnected());
    sim_->RefuseHandshakes(Hub::User, std::nullopt);
    ExpectAFreshConnectionWorks();
    ++Totals().faultsSurvived;
}

// --- Many requesters at once --------------------------------------------------------------

// 1,000 requests from 8 threads while the agent pushes messages of its own: every request gets
// exactly its own answer. Each request invokes a method of its own name, which the agent does not
// have, so its completion carries the name back; real requests are mixed in.
TEST_F(FaultInjectionTest, ThousandRequestsFromEightThreadsEachGetTheirOwnAnswer) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 125;
    constexpr int kPushes = 50;
    std::atomic<int> own{0};
    std::atomic<int> wrong{0};
    std::atomic<int> unended{0};

    std::thread pusher([&] {
        for (int i = 0; i < kPushes; ++i) {
            sim_->Notify("PUSH_" + std::to_string(i));
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Several requests in flight per thread, awaited afterwards.
            std::vector<std::pair<std::string, std::future<json>>> inFlight;
            for (int i = 0; i < kPerThread; ++i) {
                ++Totals().requestsSent;
                if (i % 5 == 4) {
                    const auto& probe = Probes()[static_cast<std::size_t>(i + t) % Probes().size()];
                    inFlight.emplace_back(
                        probe.answer, manager_->SendRequestWithResult(probe.envelope, "ProcessRequest", 10));
                } else {
                    const std::string method = "Probe_" + std::to_string(t) + "_" + std::to_string(i);
                    inFlight.emplace_back("'" + method + "'",
                                          manager_->SendRequestWithResult(json{{"n", i}}, method, 10));
                }
            }
            for (auto& [expected, future] : inFlight) {
                const auto outcome = Await(future);
                if (!outcome.ended || !outcome.answer) {
                    ++unended;
                    continue;
                }
                const auto& answer = *outcome.answer;
                const bool match =
                    answer.contains("error")
                        ? answer["error"].get<std::string>().find(expected) != std::string::npos
                        : answer.value("result", json::object()).value("message", "") == expected;
                ++(match ? own : wrong);
                ++(match ? Totals().answeredByOwnCompletion : Totals().misdelivered);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    pusher.join();

    EXPECT_EQ(own.load(), kThreads * kPerThread);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(unended.load(), 0);
    EXPECT_TRUE(inbox_.WaitForCount(PushWithTypeCode(1901), kPushes));
    EXPECT_EQ(inbox_.Count(IsCompletion), 0u);
    EXPECT_TRUE(manager_->IsConnected());
}

// --- One lost completion ----------------------------------------------------------------------

// The agent never sends one completion among ten requests made one after the other, as the
// settings page makes them: the loss costs that request and at most the next, every other request
// gets its own answer, and the log names the request whose completion was lost.
TEST_F(FaultInjectionTest, OneLostCompletionCostsAtMostTwoRequests) {
    constexpr int kRequests = 10;
    constexpr int kLostAt = 4;  // the manager numbers its requests from 1
    LogCapture log;
    ++Totals().faultsInjected;
    int failed = 0;
    for (int i = 1; i <= kRequests; ++i) {
        if (i == kLostAt) {
            sim_->LoseCompletions(Hub::User, 1);
        }
        const auto& probe = Probes()[static_cast<std::size_t>(i) % Probes().size()];
        auto future = SendAndSeen(probe, 1);
        const auto outcome = Await(future);
        ASSERT_TRUE(outcome.ended) << i;
        if (outcome.answer) {
            EXPECT_TRUE(IsOwnAnswer(outcome, probe.answer)) << "request " << i << " got another's answer";
        } else {
            EXPECT_EQ(outcome.error, WebSocketRequestManager::kTimeoutError) << i;
            EXPECT_TRUE(i == kLostAt || i == kLostAt + 1) << "request " << i << " failed";
            ++failed;
        }
    }
    std::printf("[fault injection] one lost completion among %d requests: %d failed\n", kRequests, failed);
    EXPECT_LE(failed, 2);
    EXPECT_TRUE(
        log.Contains("warning The completion of request 4 never came: the completion taken as its late one "
                     "answered request 5, which failed"));
    EXPECT_TRUE(manager_->IsConnected());
    ++Totals().faultsSurvived;
}

// --- A silent agent -------------------------------------------------------------------------

// An agent that stalls answers nothing and sends no keep-alive: the hub counts as lost after the
// server time-out, long before a request's own 30 s, and waiting requests fail with the lost
// connection.
TEST_F(FaultInjectionTest, SilentAgentIsLostAfterTheServerTimeOut) {
    ++Totals().faultsInjected;
    auto silentSim = std::make_unique<AgentSimulator>(SimulatorOptions{.keepAliveInterval = 0ms});
    ASSERT_TRUE(silentSim->Start());
    silentSim->SetAnswering(Hub::User, false);
    auto manager =
        std::make_shared<WebSocketRequestManager>(WebSocketRequestManager::Options{.serverTimeout = 500ms});
    // The watch counts from the latest arrival, which comes after this.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager->Start("127.0.0.1", silentSim->Port(), HubType::User, 5));
    std::promise<void> lost;
    manager->SetConnectionLost([&lost] { lost.set_value(); });
    ++Totals().requestsSent;
    auto waiting =
        manager->SendRequestWithResult(Probes()[0].envelope, "ProcessRequest", kProgramRequestSeconds);
    ASSERT_EQ(lost.get_future().wait_for(kBound), std::future_status::ready);
    const auto outcome = Await(waiting, 0ms);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.error, WebSocketRequestManager::kConnectionLostError);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);  // never before the time-out
    EXPECT_FALSE(manager->IsConnected());
    manager->Stop();
    ++Totals().faultsSurvived;
}

// --- Hostile and unusual peers, on a scripted hub ------------------------------------------------

// Waits of the link, far shorter than the program's: keep-alive ping after 250 ms of silence
// (15 s), lost after 1 s (30 s), writes bounded by 500 ms (30 s), and an unanswered handshake counts
// as a welcome after 100 ms (2 s). The time-out leaves room for a loaded machine.
const WebSocketRequestManager::Options kShortLink{.handshakeTimeout = 2s,
                                                  .handshakeSilence = 100ms,
                                                  .keepAliveInterval = 250ms,
                                                  .serverTimeout = 1000ms,
                                                  .writeTimeout = 500ms};

class Lost {
public:
    void operator()() {
        {
            std::lock_guard lock(mutex_);
            lost_ = true;
        }
        changed_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return lost_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool lost_ = false;
};

double ProcessCpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string PushRecord(const std::string& response) {
    return json{{"type", 1}, {"target", "t"}, {"arguments", {{{"typeCode", 1100}, {"response", response}}}}}
               .dump() +
           "\x1e";
}

struct HostilePeer {
    const char* name;
    // How the hub answers the handshake (nothing when empty).
    std::string handshakeAnswer;
    // Whether the connection must start.
    bool starts;
    // What the peer does once the link is up; returns false when what must hold did not.
    std::function<void(testing::FakeHubServer&, WebSocketRequestManager&, Lost&, const LogCapture&)> play;
};

void PrintTo(const HostilePeer& peer, std::ostream* out) {
    *out << peer.name;
}

class HostilePeerTest : public ::testing::TestWithParam<HostilePeer> {
protected:
    LogCapture log_;
};

// Each row: what the peer does, and what must hold of the link (nothing crashes, nothing waits
// unbounded, the connection counts as up or lost as it should). Figures are printed, not asserted.
TEST_P(HostilePeerTest, TheLinkHoldsItsGround) {
    const auto& peer = GetParam();
    ++Totals().faultsInjected;
    testing::FakeHubServer server({.answerHandshake = false, .autoComplete = true});
    auto manager = std::make_shared<WebSocketRequestManager>(kShortLink);
    auto starting = std::async(std::launch::async,
                               [&] { return manager->Start("127.0.0.1", server.Port(), HubType::User, 2); });
    ASSERT_TRUE(server.WaitForConnections(1));
    ASSERT_TRUE(server.NextText());  // the protocol handshake
    if (!peer.handshakeAnswer.empty()) {
        server.SendText(peer.handshakeAnswer);
    }
    ASSERT_EQ(starting.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(starting.get(), peer.starts);
    Lost lost;
    manager->SetConnectionLost([&lost] { lost(); });
    if (peer.play) {
        peer.play(server, *manager, lost, log_);
    }
    // However the peer behaved, no log line carries more than 4 KB of its text.
    for (const auto& line : log_.Lines()) {
        EXPECT_LT(line.size(), 4096u + 200u) << line.substr(0, 200);
    }
    manager->Stop();
    ++Totals().faultsSurvived;
}

void ExpectAnswered(WebSocketRequestManager& manager) {
    ++Totals().requestsSent;
    auto answer = manager.SendRequestWithResult(Probes()[0].envelope, "ProcessRequest", 5);
    const auto outcome = Await(answer);
    EXPECT_TRUE(outcome.answer.has_value()) << outcome.error;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HostilePeerTest,
    ::testing::Values(
        // As the official clients read a handshake answer.
        HostilePeer{"AnswersTheHandshakeWithAnyObject",
                    R"({"minorVersion":0})"
                    "\x1e",
                    true, [](auto&, auto& manager, auto&, const auto&) { ExpectAnswered(manager); }},
        // The agent "may" answer the handshake: one that never does is reachable.
        HostilePeer{"NeverAnswersTheHandshake", "", true,
                    [](auto&, auto& manager, auto&, const auto&) { ExpectAnswered(manager); }},
        // No ping records at all: the link's own pings are answered with pongs below the hub
        // protocol, which keep the connection up for many times the server time-out.
        HostilePeer{"SendsNoPings", "{}\x1e", true,
                    [](auto& server, auto& manager, auto& lost, const auto&) {
                        EXPECT_FALSE(lost.WaitFor(4 * kShortLink.serverTimeout));
                        EXPECT_TRUE(manager.IsConnected());
                        EXPECT_TRUE(server.NextPing(0ms).has_value()) << "the link never pinged";
                        ExpectAnswered(manager);
                    }},
        // A peer that stops answering entirely (no records, no pongs) is lost within the time-out.
        HostilePeer{"StopsAnsweringEntirely", "{}\x1e", true,
                    [](auto& server, auto& manager, auto& lost, const auto&) {
                        server.StopReading();
                        const auto since = std::chrono::steady_clock::now();
                        ASSERT_TRUE(lost.WaitFor(kBound));
                        std::printf(
                            "[hostile peer] silent peer lost after %lld ms (time-out %lld ms)\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - since)
                                                       .count()),
                            static_cast<long long>(kShortLink.serverTimeout.count()));
                        EXPECT_FALSE(manager.IsConnected());
                    }},
        // A refusal nested 100,000 deep: refused before it is parsed, never serialised.
        HostilePeer{"RefusesWithADeeplyNestedError",
                    R"({"error":)" + std::string(100000, '[') + std::string(100000, ']') + "}\x1e", false,
                    nullptr},
        // An argument nested 1,000,000 deep: the record is refused before it is parsed, and the
        // connection ends as for any unreadable record.
        HostilePeer{"NestsAnArgumentAMillionDeep", "{}\x1e", true,
                    [](auto& server, auto&, auto& lost, const auto& log) {
                        server.SendText(R"({"type":1,"target":"t","arguments":)" + std::string(1000000, '[') +
                                        std::string(1000000, ']') + "}\x1e");
                        ASSERT_TRUE(lost.WaitFor(kBound));
                        EXPECT_TRUE(
                            log.Contains("error Reader thread exception: [json.exception.parse_error.101]"));
                    }},
        // Stops reading and floods ping records: requests are queued at once (the caller never
        // waits for the socket), the ping answers are coalesced, and the write that cannot finish
        // ends the connection at the write time-out.
        HostilePeer{"StopsReadingAndFloodsPings", "{}\x1e", true,
                    [](auto& server, auto& manager, auto& lost, const auto&) {
                        server.StopReading();
                        std::string flood;
                        for (int i = 0; i < 100000; ++i) {
                            flood += "{\"type\":6}\x1e";
                        }
                        for (int i = 0; i < 10; ++i) {
                            server.SendText(flood);
                        }
                        // Requests whose records fill the socket buffers: the sender never waits.
                        std::vector<std::future<json>> sent;
                        const json big = Envelope(1201, {{"Password", std::string(20000, 'p')}});
                        for (int i = 0; i < 200 && !lost.WaitFor(0ms); ++i) {
                            auto call = std::async(std::launch::async, [&] {
                                return manager.SendRequestWithResult(big, "ProcessRequest", 30);
                            });
                            ASSERT_EQ(call.wait_for(kBound), std::future_status::ready) << "a send waited";
                            sent.push_back(call.get());
                        }
                        ASSERT_TRUE(lost.WaitFor(kBound));
                        for (auto& request : sent) {
                            EXPECT_TRUE(Await(request).ended);
                        }
                    }},
        // One record split into 1 KB messages: reassembled in time linear in its size, and the
        // records after it flow.
        HostilePeer{"SplitsARecordIntoSmallMessages", "{}\x1e", true,
                    [](auto& server, auto& manager, auto& lost, const auto&) {
                        Inbox inbox;
                        manager.SetUnhandledMessage([&inbox](const json& value) { inbox.Add(value); });
                        const std::string record = PushRecord(std::string(1024 * 1024, 'r'));
                        const double cpuBefore = ProcessCpuSeconds();
                        for (std::size_t at = 0; at < record.size(); at += 1024) {
                            server.SendText(record.substr(at, 1024));
                        }
                        server.SendText(PushRecord("after"));
                        EXPECT_TRUE(inbox.WaitForCount(PushWithTypeCode(1100), 2));
                        std::printf(
                            "[hostile peer] 1 MB record in 1 KB messages: %.2f s of CPU (both ends)\n",
                            ProcessCpuSeconds() - cpuBefore);
                        EXPECT_FALSE(lost.WaitFor(0ms));
                        // The handler's state ends with this case; no call of it runs after this.
                        manager.SetUnhandledMessage(nullptr);
                    }},
        // Messages far larger than any record the program sends: delivered (their texts are cut
        // by the session), the link goes on, and what they took is handed back to the system
        // once they are freed (the resident size itself is a figure: the sanitizers' allocators
        // keep freed memory).
        HostilePeer{"SendsMessagesOfMegabytes", "{}\x1e", true,
                    [](auto& server, auto& manager, auto& lost, const auto&) {
                        Inbox inbox;
                        manager.SetUnhandledMessage([&inbox](const json& value) { inbox.Add(value); });
                        auto& returner = FreeMemoryReturner::Shared();
                        const auto requestsBefore = returner.Requests();
                        // One message, short of the liveness time-out of these cases to parse
                        // even under the thread checker, then one behind it.
                        server.SendText(PushRecord(std::string(1536 * 1024, 'm')));
                        server.SendText(PushRecord("after"));
                        const bool delivered = inbox.WaitForCount(PushWithTypeCode(1100), 2);
                        if (delivered) {
                            // Once the link has been quiet a moment, its receive buffer goes back.
                            EXPECT_TRUE(Eventually([&] { return returner.Requests() > requestsBefore; }));
                            const auto requests = returner.Requests();
                            EXPECT_TRUE(Eventually([&] { return returner.RequestsServed() >= requests; }));
                            EXPECT_FALSE(lost.WaitFor(0ms));
                            ExpectAnswered(manager);
                        }
                        // The handler's state ends with this case; no call of it runs after this.
                        manager.SetUnhandledMessage(nullptr);
                        EXPECT_TRUE(delivered);
                    }},
        // Pushes faster than the owner takes them (the session's hand-off to a held UI thread is
        // full): the owner refuses one, and the connection ends there as lost, logged once;
        // nothing after the refused message is delivered, not even the rest of its frame.
        HostilePeer{"PushesFasterThanTheOwnerTakes", "{}\x1e", true,
                    [](auto& server, auto& manager, auto& lost, const auto& log) {
                        constexpr int kTaken = 100;
                        std::atomic<int> calls{0};
                        manager.SetUnhandledMessage([&calls](const json&) {
                            if (calls.fetch_add(1) + 1 > kTaken) {
                                throw tavero::orv::communication::PeerMisbehaviour("owner full");
                            }
                        });
                        std::string flood;
                        for (int i = 0; i < 1000; ++i) {
                            flood += PushRecord(std::to_string(i));
                        }
                        const auto since = std::chrono::steady_clock::now();
                        for (int i = 0; i < 10; ++i) {
                            server.SendText(flood);
                        }
                        ASSERT_TRUE(lost.WaitFor(kBound));
                        std::printf(
                            "[hostile peer] flooding peer ended after %d messages in %lld ms\n", calls.load(),
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - since)
                                                       .count()));
                        EXPECT_EQ(calls.load(), kTaken + 1);
                        EXPECT_FALSE(manager.IsConnected());
                        EXPECT_EQ(log.Count("warning Reader: the connection to"), 1);
                        EXPECT_NE(log.Text().find("is ended: owner full"), std::string::npos);
                        manager.SetUnhandledMessage(nullptr);
                    }}),
    [](const ::testing::TestParamInfo<HostilePeer>& info) { return std::string(info.param.name); });

// --- The back-off, whichever way the agent fails ------------------------------------------------

// The program's waits (0, 2, 10, 30 s), a tenth as long. Over the matching window (1.5 s for the
// program's 15 s) a hub may make at most 5 attempts, whatever the agent does.
const ReconnectPolicy kTenthPolicy{{0ms, 200ms, 1000ms, 3000ms}};
constexpr auto kTenthWindow = 1500ms;
constexpr int kMaxAttemptsPerWindow = 5;
// The program logs every line with a prefix of about this size ("[04:21:21 +00:00] [-info-]
// [thread 12345] "), which the capture leaves out.
constexpr std::size_t kLogPrefixBytes = 44;
constexpr std::size_t kMaxLogBytesPerWindow = 100 * 1024;

struct AgentTrouble {
    const char* name;
    // Sets the agent up; null leaves no agent at all.
    std::function<void(AgentSimulator&)> inject;
    SimulatorOptions options{};
    // Whether an attempt gets as far as a connection (so the restored callback fires).
    bool connects = false;
    // A line the log must hold.
    const char* logged = nullptr;
};

void PrintTo(const AgentTrouble& trouble, std::ostream* out) {
    *out << trouble.name;
}

class AgentTroubleTest : public ::testing::TestWithParam<AgentTrouble> {
protected:
    void SetUp() override {
        previousOptions_ = WebSocketRequestManager::DefaultOptions();
        // The silent case is found by the liveness watch; short here, 30 s in the program.
        WebSocketRequestManager::SetDefaultOptions({.handshakeTimeout = 2s, .serverTimeout = 300ms});
    }
    void TearDown() override {
        keeper_.reset();
        sim_.reset();
        WebSocketRequestManager::SetDefaultOptions(previousOptions_);
        ++Totals().cases;
    }

    LogCapture log_;
    WebSocketRequestManager::Options previousOptions_;
    std::unique_ptr<AgentSimulator> sim_;
    std::atomic<int> restored_{0};
    std::unique_ptr<HubConnectionKeeper> keeper_;
};

// An agent shutting down accepts and closes, or refuses the protocol; one that is not there
// refuses the connection; one that stalls falls silent. However a connection ends without having
// stayed up, the next attempt waits the next step of the back-off: no storm of reconnects, no
// flood of log lines, and the program's first attempt is at once.
TEST_P(AgentTroubleTest, AttemptsFollowTheBackOff) {
    const auto& trouble = GetParam();
    ++Totals().faultsInjected;
    std::uint16_t port = 0;
    sim_ = std::make_unique<AgentSimulator>(trouble.options);
    ASSERT_TRUE(sim_->Start());
    port = sim_->Port();
    if (trouble.inject) {
        trouble.inject(*sim_);
    } else {
        sim_.reset();  // the port is free: the agent is not there
    }

    const auto started = std::chrono::steady_clock::now();
    keeper_ = std::make_unique<HubConnectionKeeper>(HubType::User, "127.0.0.1", port, kTenthPolicy);
    keeper_->SetCallbacks(nullptr, [this] { ++restored_; });
    keeper_->Watch(nullptr);

    // The third attempt comes after the first two waits (1.2 s), not before. The same failure a
    // second time makes the next attempts quiet (debug).
    ASSERT_TRUE(log_.WaitFor("debug Reconnecting to the user hub (attempt 3)", kBound));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
    // Measured over the window, counted from the first attempt.
    std::this_thread::sleep_until(started + kTenthWindow);
    const int attempts = log_.Count("info Reconnecting to the user hub (attempt") +
                         log_.Count("debug Reconnecting to the user hub (attempt");
    std::size_t logBytes = 0;
    for (const auto& line : log_.Lines()) {
        if (line.rfind("debug ", 0) != 0) {  // the program logs from info up
            logBytes += line.size() + kLogPrefixBytes;
        }
    }
    std::printf("[fault injection] %s: %d attempts in %lld ms, %zu bytes of log\n", trouble.name, attempts,
                static_cast<long long>(kTenthWindow.count()), logBytes);
    EXPECT_LE(attempts, kMaxAttemptsPerWindow);
    EXPECT_LT(logBytes, kMaxLogBytesPerWindow);
    EXPECT_EQ(restored_.load() > 0, trouble.connects);
    if (trouble.logged != nullptr) {
        EXPECT_TRUE(log_.Contains(trouble.logged)) << trouble.logged;
    }
    EXPECT_TRUE(keeper_->IsReconnecting() || trouble.connects);
    ++Totals().faultsSurvived;
}

INSTANTIATE_TEST_SUITE_P(
    Troubles, AgentTroubleTest,
    ::testing::Values(
        AgentTrouble{"AgentAbsent",
                     nullptr,
                     {},
                     false,
                     "warning Reconnecting to the user hub failed; next attempt in 200 ms"},
        AgentTrouble{"AcceptThenClose",
                     [](AgentSimulator& sim) { sim.CloseOnAccept(Hub::User, true); },
                     {},
                     false,
                     "error WebSocketRequestManager: No handshake answer from 127.0.0.1:"},
        AgentTrouble{
            "HandshakeRefused",
            [](AgentSimulator& sim) { sim.RefuseHandshakes(Hub::User, "The server is shutting down."); },
            {},
            false,
            "error WebSocketRequestManager: The agent refused the handshake on "},
        AgentTrouble{"SilentAgent", [](AgentSimulator& sim) { sim.SetAnswering(Hub::User, false); },
                     SimulatorOptions{.keepAliveInterval = 0ms}, true,
                     "warning Reader: nothing from the agent for 300 ms; the connection counts as lost"}),
    [](const ::testing::TestParamInfo<AgentTrouble>& info) { return std::string(info.param.name); });

// The figures with the program's own waits: every hub of a program against an agent that accepts
// and closes at once, for 15 s, logged as the program logs. Run by hand (it takes 15 s):
//   test_faultinjection --gtest_also_run_disabled_tests --gtest_filter='*ProgramWaits*'
TEST(AgentTroubleFigures, DISABLED_AcceptThenCloseWithTheProgramWaits) {
    AgentSimulator sim;
    ASSERT_TRUE(sim.Start());
    const std::vector<std::pair<HubType, Hub>> hubs{{HubType::User, Hub::User},
                                                    {HubType::Chat, Hub::Chat},
                                                    {HubType::Authorization, Hub::Authorization},
                                                    {HubType::Updates, Hub::Updates}};
    for (const auto& [type, hub] : hubs) {
        sim.CloseOnAccept(hub, true);
    }
    auto text = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
    auto logger = std::make_shared<spdlog::logger>("figures", sink);
    logger->set_pattern("[%H:%M:%S %z] [%^-%l-%$] [thread %t] %v");
    logger->set_level(spdlog::level::info);
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(logger);
    {
        std::vector<std::unique_ptr<HubConnectionKeeper>> keepers;
        for (const auto& [type, hub] : hubs) {
            keepers.push_back(
                std::make_unique<HubConnectionKeeper>(type, "127.0.0.1", sim.Port(), ReconnectPolicy{}));
            keepers.back()->Watch(nullptr);
        }
        std::this_thread::sleep_for(15s);
    }
    spdlog::set_default_logger(previous);
    const std::string log = text->str();
    for (const auto& [type, hub] : hubs) {
        const std::string marker =
            "Reconnecting to the " + communication::HubPathWord(type) + " hub (attempt";
        int attempts = 0;
        for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
            ++attempts;
        }
        std::printf("[figures] %s hub: %d attempts in 15 s\n", communication::HubPathWord(type).c_str(),
                    attempts);
        EXPECT_LE(attempts, 5);
    }
    std::printf("[figures] log of all four hubs in 15 s: %zu bytes\n", log.size());
    EXPECT_LT(log.size(), 100u * 1024u);
}

// Resident memory of this process in bytes (Linux: /proc/self/statm).
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The issue's figures with the program's own waits and limits, measured rather than asserted.
// Build without sanitizers for the resident sizes (their allocators keep freed memory). Run by
// hand (about 70 s):
//   test_faultinjection --gtest_also_run_disabled_tests --gtest_filter='*HostileFigures*'
TEST(HostileFigures, DISABLED_TheProgramsWaitsAndLimits) {
    // 1. An agent that answers one request on every connection and then drops it, for a minute.
    {
        AgentSimulator sim;
        ASSERT_TRUE(sim.Start());
        auto text = std::make_shared<std::ostringstream>();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
        auto logger = std::make_shared<spdlog::logger>("figures", sink);
        logger->set_pattern("[%H:%M:%S %z] [%^-%l-%$] [thread %t] %v");
        logger->set_level(spdlog::level::info);
        const auto previous = spdlog::default_logger();
        spdlog::set_default_logger(logger);
        std::atomic<int> restored{0};
        int answered = 0;
        {
            HubConnectionKeeper keeper(HubType::User, "127.0.0.1", sim.Port(), ReconnectPolicy{});
            keeper.SetCallbacks(nullptr, [&restored] { ++restored; });
            keeper.Watch(nullptr);
            const auto end = std::chrono::steady_clock::now() + 60s;
            int seen = 0;
            while (std::chrono::steady_clock::now() < end) {
                if (restored.load() == seen) {
                    std::this_thread::sleep_for(20ms);
                    continue;
                }
                seen = restored.load();
                if (const auto manager = keeper.Current()) {
                    auto answer = manager->SendRequestWithResult(Probes()[0].envelope, "ProcessRequest", 5);
                    if (answer.wait_for(5s) == std::future_status::ready) {
                        ++answered;
                    }
                }
                sim.DropConnections(Hub::User);
            }
        }
        spdlog::set_default_logger(previous);
        if (const char* path = std::getenv("ORV_FIGURES_LOG")) {
            std::ofstream(path) << text->str();
        }
        std::size_t programBytes = 0;
        std::istringstream lines(text->str());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("agentsim:") ==
                std::string::npos) {  // the simulator's own lines are not the program's
                programBytes += line.size() + 1;
            }
        }
        std::printf(
            "[figures] answer one request, then drop: %d connections and %d answers in 60 s, %zu bytes of "
            "the program's log\n",
            restored.load(), answered, programBytes);
    }
    // 2. An argument nested 1,000,000 deep (a 2 MB record): refused, the connection ends.
    const auto awaitReturn = [] {
        const auto requests = FreeMemoryReturner::Shared().Requests();
        return Eventually([&] { return FreeMemoryReturner::Shared().RequestsServed() >= requests; });
    };
    {
        const std::size_t nestingBefore = ResidentBytes();
        testing::FakeHubServer nesting;
        WebSocketRequestManager link;
        ASSERT_TRUE(link.Start("127.0.0.1", nesting.Port(), HubType::User, 2));
        Lost lost;
        link.SetConnectionLost([&lost] { lost(); });
        nesting.SendText(R"({"type":1,"target":"t","arguments":)" + std::string(1000000, '[') +
                         std::string(1000000, ']') + "}\x1e");
        ASSERT_TRUE(lost.WaitFor(kBound));
        const std::size_t nestingAfter = ResidentBytes();
        EXPECT_TRUE(awaitReturn());
        std::printf(
            "[figures] argument nested 1,000,000 deep: resident %.1f MB before, %.1f MB right after, %.1f MB "
            "once "
            "returned\n",
            nestingBefore / 1048576.0, nestingAfter / 1048576.0, ResidentBytes() / 1048576.0);
        link.Stop();
    }
    // 3. Twenty 8 MB pushed messages, then one 16 MB record in 1 KB messages, through one link.
    testing::FakeHubServer server;
    WebSocketRequestManager manager;
    ASSERT_TRUE(manager.Start("127.0.0.1", server.Port(), HubType::User, 2));
    std::mutex mutex;
    std::condition_variable changed;
    int delivered = 0;
    // The returner's requests as the last message reached its handler, on the reader's thread:
    // the link's next release of memory comes after it.
    std::atomic<std::uint64_t> requestsAtDelivery{0};
    manager.SetUnhandledMessage([&](const json&) {
        requestsAtDelivery.store(FreeMemoryReturner::Shared().Requests());
        {
            std::lock_guard lock(mutex);
            ++delivered;
        }
        changed.notify_all();
    });
    const auto waitDelivered = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return delivered >= count; });
    };
    const std::size_t before = ResidentBytes();
    for (int i = 0; i < 20; ++i) {
        server.SendText(PushRecord(std::string(8 * 1024 * 1024, 'm')));
        ASSERT_TRUE(waitDelivered(i + 1));
    }
    const std::size_t after = ResidentBytes();
    // The link gives its receive buffer back once it has been quiet a moment after the last large
    // record, and the freed memory goes back soon after.
    EXPECT_TRUE(
        Eventually([&] { return FreeMemoryReturner::Shared().Requests() > requestsAtDelivery.load(); }));
    EXPECT_TRUE(awaitReturn());
    const std::size_t returned = ResidentBytes();
    std::printf(
        "[figures] twenty 8 MB messages: resident %.1f MB before, %.1f MB right after, %.1f MB once "
        "returned\n",
        before / 1048576.0, after / 1048576.0, returned / 1048576.0);
    const std::string record = PushRecord(std::string(16 * 1024 * 1024 - 100, 'r'));
    const double cpuBefore = ProcessCpuSeconds();
    const auto sentAt = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < record.size(); at += 1024) {
        server.SendText(record.substr(at, 1024));
    }
    ASSERT_TRUE(waitDelivered(21));
    std::printf("[figures] 16 MB record in 1 KB messages: %.2f s of CPU (both ends), %lld ms\n",
                ProcessCpuSeconds() - cpuBefore,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - sentAt)
                                           .count()));
    // 4. How long a push takes to reach its handler, alone and right behind 100,000 ping records.
    const auto pushLatency = [&](int count) {
        const auto sent = std::chrono::steady_clock::now();
        server.SendText(PushRecord("latency"));
        EXPECT_TRUE(waitDelivered(count));
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent)
            .count();
    };
    const auto quiet = pushLatency(22);
    std::string flood;
    for (int i = 0; i < 100000; ++i) {
        flood += "{\"type\":6}\x1e";
    }
    server.SendText(flood);
    const auto behindFlood = pushLatency(23);
    std::printf("[figures] push to handler: %lld us alone, %lld us behind 100,000 ping records\n",
                static_cast<long long>(quiet), static_cast<long long>(behindFlood));
    manager.SetUnhandledMessage(nullptr);
    manager.Stop();
}

// Whatever the waits and however soon connections end, no more attempts start within the window
// than the policy allows (6 a minute in the program; 3 a second here, with no waits at all).
TEST(AttemptWindowTest, NoMoreAttemptsThanAllowedStartWithinTheWindow) {
    LogCapture log;
    AgentSimulator sim;
    ASSERT_TRUE(sim.Start());
    sim.CloseOnAccept(Hub::User, true);
    ReconnectPolicy policy{{0ms}, 0ms};
    policy.maxAttemptsPerWindow = 3;
    policy.attemptWindow = 1000ms;
    const auto started = std::chrono::steady_clock::now();
    HubConnectionKeeper keeper(HubType::User, "127.0.0.1", sim.Port(), policy);
    keeper.Watch(nullptr);
    ASSERT_TRUE(log.WaitFor("debug Reconnecting to the user hub (attempt 4)", kBound));
    EXPECT_GE(std::chrono::steady_clock::now() - started, policy.attemptWindow);
}

// A connection that stayed up (it was still open `stableAfter` after it opened) starts the
// back-off again from its first, immediate attempt; one that ended before continues the back-off
// where it was, even when it answered a request (an agent that answers one request on every
// connection and then drops it must not be reconnected at once, over and over).
struct StayCase {
    const char* name;
    bool answerFirst;
    bool restartsWaits;
    ReconnectPolicy policy;
};

void PrintTo(const StayCase& stay, std::ostream* out) {
    *out << stay.name;
}

class BackOffResetTest : public ::testing::TestWithParam<StayCase> {};

TEST_P(BackOffResetTest, OnlyAConnectionThatLivedLongEnoughRestartsTheWaits) {
    const auto& c = GetParam();
    LogCapture log;
    AgentSimulator sim;
    ASSERT_TRUE(sim.Start());
    std::mutex mutex;
    std::condition_variable changed;
    int restored = 0;
    HubConnectionKeeper keeper(HubType::User, "127.0.0.1", sim.Port(), c.policy);
    keeper.SetCallbacks(nullptr, [&] {
        {
            std::lock_guard lock(mutex);
            ++restored;
        }
        changed.notify_all();
    });
    keeper.Watch(nullptr);
    const auto waitRestored = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return restored >= count; });
    };
    ASSERT_TRUE(waitRestored(1));  // attempt 1, at once
    if (c.answerFirst) {
        auto answer = keeper.Current()->SendRequestWithResult(Probes()[0].envelope, "ProcessRequest", 5);
        ASSERT_EQ(answer.wait_for(kBound), std::future_status::ready);
        ASSERT_NO_THROW(answer.get());
    } else {
        ASSERT_TRUE(sim.WaitForConnections(Hub::User, 1, kBound));
    }
    const auto dropped = std::chrono::steady_clock::now();
    sim.DropConnections(Hub::User);
    ASSERT_TRUE(waitRestored(2));
    if (c.restartsWaits) {
        // Back to the first wait (none): with a second wait of an hour it would never have come.
        EXPECT_EQ(log.Count("info Reconnecting to the user hub (attempt 1)"), 2);
    } else {
        EXPECT_GE(std::chrono::steady_clock::now() - dropped, c.policy.DelayBefore(1));
        EXPECT_TRUE(log.Contains("info Reconnecting to the user hub (attempt 2)"));
    }
}

INSTANTIATE_TEST_SUITE_P(Stays, BackOffResetTest,
                         ::testing::Values(StayCase{"LivedLongEnough", false, true,
                                                    ReconnectPolicy{{0ms, std::chrono::hours(1)}, 0ms}},
                                           StayCase{"AnsweredARequestThenDropped", true, false,
                                                    ReconnectPolicy{{0ms, 300ms}, std::chrono::hours(1)}},
                                           StayCase{"EndedBeforeStayingUp", false, false,
                                                    ReconnectPolicy{{0ms, 300ms}, std::chrono::hours(1)}}),
                         [](const ::testing::TestParamInfo<StayCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavero::orv::agentsim
