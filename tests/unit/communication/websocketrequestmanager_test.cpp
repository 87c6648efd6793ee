#include "Communication/websocketrequestmanager.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Communication/agentrequest.h"
#include "Communication/websocketclient.h"
#include "fakes/fakehubserver.h"
#include "fakes/logcapture.h"

using nlohmann::json;
using tavero::orv::communication::HubType;
using tavero::orv::communication::MakeEnvelope;
using tavero::orv::communication::RequestError;
using tavero::orv::communication::RequestFailure;
using tavero::orv::communication::WebSocketClient;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::testing::FakeHubServer;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

namespace {

const std::string RS = "\x1e";

// Collects what reaches the unhandled-message callback (on the reader thread).
class Pushed {
public:
    void operator()(const json& value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(value);
        }
        changed_.notify_all();
    }
    std::optional<json> Next(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !values_.empty(); })) {
            return std::nullopt;
        }
        json value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<json> values_;
};

// The text of the exception a future fails with, or "" when it holds a value.
std::string FailureText(std::future<json>& future) {
    try {
        future.get();
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

std::string Invocation(const json& request, const std::string& target = "ProcessRequest") {
    return R"({"arguments":[)" + request.dump() + R"(],"invocationId":"0","target":")" + target +
           "\",\"type\":1}" + RS;
}

std::string Completion(const std::string& marker) {
    return R"({"type":3,"invocationId":"0","result":{"success":true,"message":")" + marker + "\"}}" + RS;
}

class WebSocketRequestManagerTest : public testing::Test {
protected:
    explicit WebSocketRequestManagerTest(FakeHubServer::Options options = {}) : server_(options) {}

    ~WebSocketRequestManagerTest() override {
        if (manager_) {
            manager_->Stop();
        }
    }

    // Starts the manager on the user hub, installs the collecting callback and takes the
    // protocol handshake off the server's queue.
    void StartManager() {
        ASSERT_TRUE(manager_->Start("127.0.0.1", server_.Port(), HubType::User, 2));
        manager_->SetUnhandledMessage([this](const json& value) { pushed_(value); });
        ASSERT_TRUE(server_.WaitForConnections(1));
        ASSERT_TRUE(server_.NextText());
    }

    // Sends a request and waits until the server has it, so that tests control the order.
    std::future<json> SendAndSee(const json& request, int timeoutSeconds = 5) {
        auto future = manager_->SendRequestWithResult(request, "ProcessRequest", timeoutSeconds);
        EXPECT_EQ(server_.NextText(), Invocation(request));
        return future;
    }

    LogCapture log_;
    FakeHubServer server_;
    std::shared_ptr<WebSocketRequestManager> manager_ = std::make_shared<WebSocketRequestManager>();
    Pushed pushed_;
};

TEST_F(WebSocketRequestManagerTest, StartConnectsToTheHubPathAndSkipsTheHandshakeAnswer) {
    StartManager();
    EXPECT_TRUE(manager_->IsConnected());
    EXPECT_EQ(server_.UpgradeTarget(), "/userHub");
    EXPECT_EQ(server_.UpgradeField("Host"), "127.0.0.1:" + std::to_string(server_.Port()));

    // The fake answered the handshake with {} RS before anything else: it must not be pushed.
    server_.SendText(R"({"type":1,"target":"t","arguments":[{"typeCode":1100,"response":"1"}]})" + RS);
    const auto pushed = pushed_.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["arguments"][0]["typeCode"], 1100);
}

TEST_F(WebSocketRequestManagerTest, StartTwiceAndStopTwice) {
    StartManager();
    EXPECT_FALSE(manager_->Start("127.0.0.1", server_.Port(), HubType::User, 2));
    EXPECT_EQ(server_.Connections(), 1);
    manager_->Stop();
    EXPECT_FALSE(manager_->IsConnected());
    EXPECT_TRUE(server_.WaitForClientClose());
    manager_->Stop();
    auto future = manager_->SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 5);
    EXPECT_EQ(FailureText(future), "Manager not running");
}

TEST_F(WebSocketRequestManagerTest, CompletionsAnswerRequestsOldestFirst) {
    StartManager();
    auto a = SendAndSee(MakeEnvelope(1201));
    auto b = SendAndSee(MakeEnvelope(1202));
    server_.SendText(Completion("first"));
    server_.SendText(Completion("second"));
    ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(a.get()["result"]["message"], "first");
    EXPECT_EQ(b.get()["result"]["message"], "second");
    EXPECT_TRUE(log_.Contains("debug Completion message received and correlated"));
}

TEST_F(WebSocketRequestManagerTest, CompletionWithNothingWaitingIsPushed) {
    StartManager();
    server_.SendText(Completion("stray"));
    const auto pushed = pushed_.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["result"]["message"], "stray");
}

TEST_F(WebSocketRequestManagerTest, KeyedRequestsAreAnsweredByTypeCode) {
    StartManager();
    auto first = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 5);
    EXPECT_EQ(server_.NextText(), Invocation(MakeEnvelope(1300)));
    auto second = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 5);
    EXPECT_EQ(FailureText(second), "invocationId already in use");
    EXPECT_TRUE(server_.NoMoreText(100ms));

    server_.SendText(R"({"typeCode":1300.0,"response":"x"})" + RS);
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get()["response"], "x");

    // Nobody waits for the key any more: the next one is pushed.
    server_.SendText(R"({"typeCode":1300,"response":"y"})" + RS);
    const auto pushed = pushed_.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["response"], "y");
}

TEST_F(WebSocketRequestManagerTest, AgentPingIsAnsweredWithAPingFrameAndNotPushed) {
    StartManager();
    server_.SendText(R"({"type":6})" + RS + "{}" + RS + "null" + RS + "[]" + RS +
                     R"({"type":7,"error":"x"})" + RS + R"({"after":true})" + RS);
    EXPECT_EQ(server_.NextPing(), R"({"type":6})" + RS);
    const auto pushed = pushed_.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(*pushed, json({{"after", true}}));
    EXPECT_TRUE(log_.Contains("error Error message received from websocket"));
    EXPECT_TRUE(server_.NoMoreText(50ms));
}

struct DispatchCase {
    const char* name;
    std::string record;
    bool pushed;
};

class DispatchTest : public WebSocketRequestManagerTest, public testing::WithParamInterface<DispatchCase> {};

// Each record is followed by a marker that is always pushed; whether the record itself came first
// tells whether it reached the callback.
TEST_P(DispatchTest, RecordReachesTheCallbackOrNot) {
    StartManager();
    server_.SendText(GetParam().record + RS + R"({"marker":1})" + RS);
    auto first = pushed_.Next();
    ASSERT_TRUE(first);
    if (GetParam().pushed) {
        EXPECT_EQ(*first, json::parse(GetParam().record));
        first = pushed_.Next();
        ASSERT_TRUE(first);
    }
    EXPECT_EQ(*first, json({{"marker", 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Records, DispatchTest,
    testing::Values(DispatchCase{"Null", "null", false}, DispatchCase{"EmptyArray", "[]", false},
                    DispatchCase{"Array", "[1,2]", true}, DispatchCase{"String", R"("text")", true},
                    DispatchCase{"Number", "42", true}, DispatchCase{"EmptyObject", "{}", false},
                    DispatchCase{"PingAsFloat", R"({"type":6.0})", false},
                    DispatchCase{"PingAsString", R"({"type":"6"})", true},
                    DispatchCase{"Close", R"({"type":7})", false},
                    DispatchCase{"Invocation", R"({"type":1,"target":"x","arguments":[]})", true},
                    DispatchCase{"UnwaitedTypeCode", R"({"typeCode":1100,"response":"1"})", true}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

// The agent greets right after the handshake, before the owner of a freshly started manager can
// install its callback: the greeting waits for the first callback and arrives before later pushes.
TEST_F(WebSocketRequestManagerTest, PushesBeforeTheFirstCallbackReachItInOrder) {
    ASSERT_TRUE(manager_->Start("127.0.0.1", server_.Port(), HubType::User, 2));
    ASSERT_TRUE(server_.WaitForConnections(1));
    ASSERT_TRUE(server_.NextText());
    server_.SendText(R"({"type":1,"target":"t","arguments":[{"typeCode":1100,"response":"early"}]})" + RS +
                     R"({"type":1,"target":"t","arguments":[{"typeCode":500,"response":"true"}]})" + RS);
    // Handled in order: once this answer is in, the pushes before it have been dealt with.
    auto answered = SendAndSee(MakeEnvelope(1200));
    server_.SendText(Completion("done"));
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);

    manager_->SetUnhandledMessage([this](const json& value) { pushed_(value); });
    server_.SendText(R"({"type":1,"target":"t","arguments":[{"typeCode":1100,"response":"late"}]})" + RS);
    for (const char* expected : {"early", "true", "late"}) {
        const auto pushed = pushed_.Next();
        ASSERT_TRUE(pushed);
        EXPECT_EQ((*pushed)["arguments"][0]["response"], expected);
    }

    // A callback taken away is not a start-up gap: nothing is kept for a later one.
    manager_->SetUnhandledMessage(nullptr);
    server_.SendText(R"({"type":1,"target":"t","arguments":[{"typeCode":1100,"response":"gone"}]})" + RS);
    auto second = SendAndSee(MakeEnvelope(1200));
    server_.SendText(Completion("done"));
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    manager_->SetUnhandledMessage([this](const json& value) { pushed_(value); });
    server_.SendText(R"({"type":1,"target":"t","arguments":[{"typeCode":1100,"response":"after"}]})" + RS);
    const auto pushed = pushed_.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ((*pushed)["arguments"][0]["response"], "after");
    EXPECT_EQ(log_.Count("warning"), 0);
    EXPECT_EQ(log_.Count("error"), 0);
}

TEST_F(WebSocketRequestManagerTest, CallbackExceptionsAreLoggedAndTheLoopGoesOn) {
    StartManager();
    manager_->SetUnhandledMessage([this](const json& value) {
        if (value.contains("boom")) {
            throw std::runtime_error("callback broke");
        }
        pushed_(value);
    });
    server_.SendText(R"({"boom":1})" + RS + R"({"ok":1})" + RS);
    const auto pushed = pushed_.Next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(*pushed, json({{"ok", 1}}));
    EXPECT_TRUE(log_.Contains("error Unhandled message callback error: callback broke"));
    EXPECT_TRUE(manager_->IsConnected());
}

// Counts the lost-connection reports of a manager (on whichever thread they come).
class LostReports {
public:
    void operator()() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool WaitFor(int count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

enum class Loss { Dropped, MalformedRecord };

class ConnectionLossTest : public WebSocketRequestManagerTest, public testing::WithParamInterface<Loss> {
protected:
    void Lose() {
        if (GetParam() == Loss::Dropped) {
            server_.Drop();
        } else {
            server_.SendText("{not json" + RS);
        }
    }
};

// Nothing can answer a request once the reader has ended: the agent restarted or the stream is
// unreadable. Waiting requests and later ones fail at once instead of at their time-out.
TEST_P(ConnectionLossTest, EndsTheReaderReportsOnceAndFailsRequestsAtOnce) {
    StartManager();
    LostReports lost;
    manager_->SetConnectionLost([&lost] { lost(); });
    auto waiting = SendAndSee(MakeEnvelope(1201), 60);
    auto keyed = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 60);
    ASSERT_TRUE(server_.NextText());

    Lose();
    ASSERT_TRUE(lost.WaitFor(1));
    EXPECT_FALSE(manager_->IsConnected());
    ASSERT_EQ(waiting.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(keyed.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(FailureText(waiting), "Connection lost");
    EXPECT_EQ(FailureText(keyed), "Connection lost");

    auto later = manager_->SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 60);
    auto laterKeyed = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 60);
    ASSERT_EQ(later.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(FailureText(later), "Connection lost");
    EXPECT_EQ(FailureText(laterKeyed), "Connection lost");
    EXPECT_TRUE(server_.NoMoreText(200ms));

    // A listener that comes after the loss hears of it at once; nobody hears twice.
    LostReports late;
    manager_->SetConnectionLost([&late] { late(); });
    EXPECT_EQ(late.Count(), 1);
    manager_->Stop();
    EXPECT_EQ(lost.Count(), 1);
    EXPECT_EQ(late.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Causes, ConnectionLossTest, testing::Values(Loss::Dropped, Loss::MalformedRecord),
                         [](const testing::TestParamInfo<Loss>& info) {
                             return info.param == Loss::Dropped ? "Dropped" : "MalformedRecord";
                         });

TEST_F(WebSocketRequestManagerTest, MalformedRecordIsLoggedWithTheParseError) {
    StartManager();
    server_.SendText("{not json" + RS);
    EXPECT_TRUE(log_.WaitFor("error Reader thread exception: [json.exception.parse_error"));
}

TEST_F(WebSocketRequestManagerTest, StopIsNoLoss) {
    StartManager();
    LostReports lost;
    manager_->SetConnectionLost([&lost] { lost(); });
    manager_->Stop();
    manager_->SetConnectionLost([&lost] { lost(); });
    EXPECT_EQ(lost.Count(), 0);
    auto after = manager_->SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 5);
    EXPECT_EQ(FailureText(after), "Manager not running");
}

// Invocation ids are all "0", so a completion that arrives after its request timed out must not
// answer the request sent after it.
TEST_F(WebSocketRequestManagerTest, LateCompletionOfATimedOutRequestIsDiscarded) {
    StartManager();
    const auto sent = std::chrono::steady_clock::now();
    auto late = SendAndSee(MakeEnvelope(1201), 1);
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1s);  // never before its deadline
    EXPECT_EQ(FailureText(late), "Request timeout");

    auto next = SendAndSee(MakeEnvelope(1202), 5);
    server_.SendText(Completion("for-the-timed-out-one"));
    server_.SendText(Completion("for-next"));
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get()["result"]["message"], "for-next");
    EXPECT_TRUE(log_.Contains("warning Discarding late completion of timed-out request"));
    EXPECT_FALSE(pushed_.Next(50ms));
}

TEST_F(WebSocketRequestManagerTest, TimedOutRequestGivesUpItsPlaceAfterTheGracePeriod) {
    StartManager();
    auto lost = SendAndSee(MakeEnvelope(1201), 1);
    ASSERT_EQ(lost.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(FailureText(lost), "Request timeout");
    // The grace period is three times the 1 s time-out.
    ASSERT_TRUE(log_.WaitFor("debug Dropping the place of timed-out request", 10s));

    auto next = SendAndSee(MakeEnvelope(1202), 5);
    server_.SendText(Completion("for-next"));
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get()["result"]["message"], "for-next");
}

TEST_F(WebSocketRequestManagerTest, StopFailsWaitingRequestsAtOnce) {
    StartManager();
    auto result = SendAndSee(MakeEnvelope(1201));
    auto keyed = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 5);
    manager_->Stop();
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(keyed.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(FailureText(result), "Manager stopped");
    EXPECT_EQ(FailureText(keyed), "Manager stopped");
}

TEST_F(WebSocketRequestManagerTest, StopIsBoundedWhenTheAgentNeverAnswersTheClose) {
    StartManager();
    server_.StopReading();
    auto stopping = std::async(std::launch::async, [this] { manager_->Stop(); });
    ASSERT_EQ(stopping.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(manager_->IsConnected());
}

TEST_F(WebSocketRequestManagerTest, DestructionFromTheReaderThreadDoesNotHang) {
    StartManager();
    std::promise<void> released;
    // The callback holds the last owner and lets it go while it runs on the reader thread.
    auto holder = std::make_shared<std::shared_ptr<WebSocketRequestManager>>(std::move(manager_));
    (*holder)->SetUnhandledMessage([holder, &released](const json&) {
        holder->reset();
        released.set_value();
    });
    holder.reset();
    server_.SendText(R"({"x":1})" + RS);
    ASSERT_EQ(released.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(server_.WaitForClientClose());
}

TEST_F(WebSocketRequestManagerTest, RequestsFromManyThreadsEachGetTheirOwnAnswer) {
    // Answered by the fake itself, in the order the invocations arrive.
    FakeHubServer echo({.autoComplete = true});
    ASSERT_TRUE(manager_->Start("127.0.0.1", echo.Port(), HubType::Chat, 2));
    EXPECT_EQ(echo.UpgradeTarget(), "/chatHub");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const json request{{"t", t}, {"i", i}};
                auto future = manager_->SendRequestWithResult(request, "ProcessRequest", 5);
                ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
                EXPECT_EQ(future.get()["result"], request);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

class StartFailureTest : public testing::Test {
protected:
    LogCapture log_;
};

TEST_F(StartFailureTest, RetriesUntilTheDeadlineThenGivesUp) {
    std::uint16_t port = 0;
    {
        FakeHubServer closed;
        port = closed.Port();
    }
    WebSocketRequestManager manager;
    EXPECT_FALSE(manager.Start("127.0.0.1", port, HubType::User, 1));
    const std::string prefix = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(log_.Count("warning WebSocketRequestManager: Connect to " + prefix + " failed ("), 2);
    EXPECT_EQ(
        log_.Count("error WebSocketRequestManager: Failed to connect to " + prefix + " after retries - "), 1);
    EXPECT_TRUE(log_.Contains("warning WebSocketRequestManager: Connect to " + prefix +
                              " failed (Connection refused). Retrying..."));
    EXPECT_FALSE(manager.IsConnected());
    auto future = manager.SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 5);
    EXPECT_EQ(FailureText(future), "Manager not running");
}

TEST_F(StartFailureTest, HandshakeFailureIsNotRetried) {
    FakeHubServer rejecting({.rejectUpgrade = true});
    WebSocketRequestManager manager;
    EXPECT_FALSE(manager.Start("127.0.0.1", rejecting.Port(), HubType::Updates, 2));
    EXPECT_TRUE(log_.Contains("error WebSocketRequestManager: Error handshaking to 127.0.0.1:" +
                              std::to_string(rejecting.Port()) + "/updatesHub - "));
    EXPECT_EQ(log_.Count("warning"), 0);
    EXPECT_EQ(rejecting.UpgradeTarget(), "/updatesHub");
}

// An agent that accepts the connection but never answers the upgrade holds Start() in its
// handshake; a Stop() from another thread must end it, and Start() must then give up cleanly.
TEST_F(StartFailureTest, StopFromAnotherThreadEndsAHandshakeInProgress) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto port = silent.local_endpoint().port();
    WebSocketRequestManager manager;
    auto starting =
        std::async(std::launch::async, [&] { return manager.Start("127.0.0.1", port, HubType::User, 5); });
    ASSERT_TRUE(log_.WaitFor("info On Handshake websocket client"));
    manager.Stop();
    ASSERT_EQ(starting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(starting.get());
    EXPECT_FALSE(manager.IsConnected());
    auto after = manager.SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 5);
    EXPECT_EQ(FailureText(after), "Manager not running");
}

TEST_F(StartFailureTest, StoppedBeforeStartNeverStarts) {
    FakeHubServer server;
    WebSocketRequestManager manager;
    manager.Stop();
    EXPECT_FALSE(manager.Start("127.0.0.1", server.Port(), HubType::User, 2));
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_FALSE(manager.IsConnected());
}

TEST(ProcessExitTest, ExitsCleanlyWithAManagerStillHeldAtExit) {
    EXPECT_EXIT(
        {
            // The manager may still log while it stops at exit: the logging registry is built
            // first so that it is destroyed after the manager.
            static_cast<void>(spdlog::default_logger_raw());
            FakeHubServer* server = new FakeHubServer();  // left running: the agent stays up
            static auto held = std::make_shared<WebSocketRequestManager>();
            if (!held->Start("127.0.0.1", server->Port(), HubType::User, 2) ||
                !server->WaitForConnections(1)) {
                std::exit(3);
            }
            server->StopReading();  // and never answers the close
            std::exit(held->IsConnected() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// Futures whose failure a test has read stay here until the process ends. The standard library
// counts references to an exception with atomics ThreadSanitizer does not see: an exception read
// here and then released by the manager's thread (which drops the request's promise) would be
// reported as a race. Kept here, the last reference is this thread's.
std::shared_future<json> KeptUntilExit(std::future<json>& future) {
    static std::mutex mutex;
    static std::vector<std::shared_future<json>> kept;
    std::lock_guard lock(mutex);
    kept.push_back(future.share());
    return kept.back();
}

// The reason a future failed with, or none when it holds a value or failed otherwise.
std::optional<RequestFailure> FailureReason(std::future<json>& future) {
    const auto shared = KeptUntilExit(future);
    try {
        shared.get();
    } catch (const RequestError& e) {
        return e.reason();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool AnyLineContains(const LogCapture& log, const std::string& text) {
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// --- The handshake answer -------------------------------------------------------------------

// What the agent does after the client's protocol handshake, and what Start() must make of it.
struct HandshakeCase {
    const char* name;
    std::vector<std::string> replies;  // messages the agent sends
    bool dropAfterwards;               // then it closes the TCP connection
    bool started;
    std::string logged;  // a line that must contain this
};

class HandshakeAnswerTest : public testing::TestWithParam<HandshakeCase> {
protected:
    LogCapture log_;
};

// An agent that is shutting down accepts the upgrade and closes, or refuses the protocol; any
// other answer, and none at all, makes a connection.
TEST_P(HandshakeAnswerTest, TheAnswerDecidesWhetherTheConnectionStarts) {
    const auto& c = GetParam();
    FakeHubServer server({.answerHandshake = false});
    WebSocketRequestManager manager(WebSocketRequestManager::Options{.handshakeTimeout = 300ms});
    auto starting = std::async(std::launch::async,
                               [&] { return manager.Start("127.0.0.1", server.Port(), HubType::User, 2); });
    ASSERT_TRUE(server.WaitForConnections(1));
    ASSERT_TRUE(server.NextText());  // the protocol handshake
    for (const auto& reply : c.replies) {
        server.SendText(reply);
    }
    if (c.dropAfterwards) {
        server.Drop();
    }
    ASSERT_EQ(starting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(starting.get(), c.started);
    EXPECT_EQ(manager.IsConnected(), c.started);
    EXPECT_TRUE(AnyLineContains(log_, c.logged)) << c.logged << "\n" << testing::PrintToString(log_.Lines());
    auto request = manager.SendRequestWithResult(MakeEnvelope(1700), "ProcessRequest", 5);
    if (!c.started) {
        EXPECT_EQ(FailureReason(request), RequestFailure::NotRunning);
    }
    manager.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HandshakeAnswerTest,
    testing::Values(
        HandshakeCase{"Empty", {"{}" + RS}, false, true, "info Handshake written websocket client success"},
        HandshakeCase{"EmptySplitOverTwoMessages", {"{", "}" + RS}, false, true, "info Handshake written"},
        HandshakeCase{"Error",
                      {R"({"error":"The server does not support version 1 of the 'json' protocol."})" + RS},
                      true,
                      false,
                      "error WebSocketRequestManager: The agent refused the handshake on 127.0.0.1:"},
        HandshakeCase{"ErrorText",
                      {R"({"error":"Handshake was canceled."})" + RS},
                      true,
                      false,
                      "/userHub - Handshake was canceled."},
        HandshakeCase{"ClosedWithoutAnswer",
                      {},
                      true,
                      false,
                      "error WebSocketRequestManager: No handshake answer from 127.0.0.1:"},
        // The agent need not answer: silence until the handshake time-out counts as a welcome.
        HandshakeCase{"NoAnswerWithinTheTimeOut",
                      {},
                      false,
                      true,
                      "info WebSocketRequestManager: No handshake answer from 127.0.0.1:"},
        // An agent that skips the answer and speaks the protocol at once.
        HandshakeCase{"HubMessageFirst", {R"({"type":6})" + RS}, false, true, "info Handshake written"},
        // As the official clients read it: any object without "error" is a welcome.
        HandshakeCase{
            "AnyObjectWithoutError", {R"({"minorVersion":0})" + RS}, false, true, "info Handshake written"},
        HandshakeCase{"NotAnObject",
                      {"[]" + RS},
                      false,
                      false,
                      "error WebSocketRequestManager: Unexpected handshake answer from 127.0.0.1:"},
        // Nested past any depth a reader may walk: refused before it is parsed, never serialised.
        HandshakeCase{"DeeplyNestedError",
                      {R"({"error":)" + std::string(100000, '[') + std::string(100000, ']') + "}" + RS},
                      false,
                      false,
                      "nested deeper than 64 levels"},
        // A long refusal is logged cut, with its full size.
        HandshakeCase{"LongErrorIsCut",
                      {R"({"error":")" + std::string(100000, 'x') + "\"}" + RS},
                      false,
                      false,
                      "xxx... (100000 bytes)"}),
    [](const testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

// A real agent greets right behind its answer, often in the same WebSocket message.
TEST(HandshakeGreetingTest, RecordsSharingTheAnswersMessageAreDelivered) {
    LogCapture log;
    FakeHubServer server({.answerHandshake = false});
    WebSocketRequestManager manager;
    auto starting = std::async(std::launch::async,
                               [&] { return manager.Start("127.0.0.1", server.Port(), HubType::User, 2); });
    ASSERT_TRUE(server.WaitForConnections(1));
    ASSERT_TRUE(server.NextText());
    server.SendText("{}" + RS + R"({"type":1,"target":"t","arguments":[{"typeCode":1100,"response":"1"}]})" +
                    RS);
    ASSERT_EQ(starting.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(starting.get());
    Pushed pushed;
    manager.SetUnhandledMessage([&pushed](const json& value) { pushed(value); });
    const auto greeting = pushed.Next();
    ASSERT_TRUE(greeting);
    EXPECT_EQ((*greeting)["arguments"][0]["typeCode"], 1100);
    manager.Stop();
}

// --- Liveness -------------------------------------------------------------------------------

class LivenessTest : public WebSocketRequestManagerTest {
protected:
    static constexpr auto kServerTimeout = 1000ms;
    LivenessTest() {
        manager_ = std::make_shared<WebSocketRequestManager>(
            WebSocketRequestManager::Options{.serverTimeout = kServerTimeout});
    }
};

// An agent that stalls sends nothing, not even its keep-alive: after the server time-out the hub
// counts as lost, as if the socket had broken.
TEST_F(LivenessTest, SilentAgentIsLostAndWaitingRequestsFailAtOnce) {
    StartManager();
    LostReports lost;
    manager_->SetConnectionLost([&lost] { lost(); });
    auto waiting = SendAndSee(MakeEnvelope(1201), 60);
    // A ping control frame shows the peer's WebSocket layer is there, but nothing after it keeps
    // the connection.
    server_.SendPing();
    ASSERT_TRUE(lost.WaitFor(1, 10s));
    EXPECT_FALSE(manager_->IsConnected());
    ASSERT_EQ(waiting.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(FailureReason(waiting), RequestFailure::ConnectionLost);
    EXPECT_TRUE(
        log_.Contains("warning Reader: nothing from the agent for 1000 ms; the connection counts as lost"));
    auto later = manager_->SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 60);
    EXPECT_EQ(FailureReason(later), RequestFailure::ConnectionLost);
    manager_->Stop();  // joins the reader before `lost` goes
}

// Every record from the agent moves the deadline on: an agent that keeps talking stays connected
// well past one server time-out.
TEST_F(LivenessTest, EveryRecordMovesTheDeadlineOn) {
    StartManager();
    LostReports lost;
    manager_->SetConnectionLost([&lost] { lost(); });
    const auto until = std::chrono::steady_clock::now() + 2 * kServerTimeout;
    while (std::chrono::steady_clock::now() < until) {
        server_.SendText(R"({"type":6})" + RS);
        std::this_thread::sleep_for(kServerTimeout / 8);  // pacing the agent, not waiting for the client
    }
    EXPECT_EQ(lost.Count(), 0);
    EXPECT_TRUE(manager_->IsConnected());
    EXPECT_FALSE(log_.Contains("warning Reader: nothing from the agent"));
    manager_->Stop();  // joins the reader before `lost` goes
}

// --- Lost completions -----------------------------------------------------------------------

// Completions carry no request's id, so a lost one is only noticed when the next request times
// out too. From then on answers must reach their own requests again: the loss costs at most the
// request it belonged to and the next one, and the log names the request whose completion was lost.
TEST_F(WebSocketRequestManagerTest, LostCompletionCostsAtMostItsRequestAndTheNext) {
    StartManager();
    constexpr int kRequests = 10;
    constexpr int kLost = 3;
    int failed = 0;
    for (int i = 1; i <= kRequests; ++i) {
        auto future = SendAndSee(MakeEnvelope(1201, json{{"Password", std::to_string(i)}}.dump()), 1);
        if (i != kLost) {
            server_.SendText(Completion("r" + std::to_string(i)));
        }
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << i;
        const auto outcome = KeptUntilExit(future);
        try {
            EXPECT_EQ(outcome.get()["result"]["message"], "r" + std::to_string(i)) << "misdelivered to " << i;
        } catch (const RequestError& e) {
            EXPECT_EQ(e.reason(), RequestFailure::Timeout) << i;
            EXPECT_TRUE(i == kLost || i == kLost + 1) << i << " failed";
            ++failed;
        }
    }
    EXPECT_LE(failed, 2);
    EXPECT_TRUE(
        log_.Contains("warning The completion of request 3 never came: the completion taken as its late "
                      "one answered request 4, which failed"));
    EXPECT_FALSE(pushed_.Next(50ms));
}

// --- Records over the agent's limit ---------------------------------------------------------

std::string PaddedEnvelope(std::size_t recordBytes) {
    const std::string empty = json{{"Request", ""}}.dump();
    const std::size_t bare = WebSocketClient::InvocationSize(empty, "ProcessRequest");
    return json{{"Request", std::string(recordBytes - bare, 'x')}}.dump();
}

// A hub server closes the connection over a record of more than 32 KB: such a request fails at
// once, nothing is written and the connection stays up for the next request.
TEST_F(WebSocketRequestManagerTest, RecordOverTheLimitIsRefusedAndTheConnectionStays) {
    StartManager();
    const json tooLarge = json::parse(PaddedEnvelope(WebSocketClient::kMaxSentRecordBytes + 1));
    auto result = manager_->SendRequestWithResult(tooLarge, "ProcessRequest", 5);
    auto keyed = manager_->SendRequest(tooLarge, 1300, "ProcessRequest", 5);
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(keyed.wait_for(0s), std::future_status::ready);
    try {
        KeptUntilExit(result).get();
        ADD_FAILURE() << "sent";
    } catch (const RequestError& e) {
        EXPECT_EQ(e.reason(), RequestFailure::TooLarge);
        EXPECT_STREQ(e.what(), "Request too large to send");
    }
    EXPECT_EQ(FailureReason(keyed), RequestFailure::TooLarge);
    EXPECT_TRUE(server_.NoMoreText(100ms));
    EXPECT_TRUE(manager_->IsConnected());

    // Exactly at the limit goes out, and the key refused above was never taken.
    const json atLimit = json::parse(PaddedEnvelope(WebSocketClient::kMaxSentRecordBytes));
    auto fits = SendAndSee(atLimit);
    server_.SendText(Completion("fits"));
    ASSERT_EQ(fits.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fits.get()["result"]["message"], "fits");
    auto keyedAgain = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 5);
    ASSERT_TRUE(server_.NextText());
    server_.SendText(R"({"typeCode":1300,"response":"G"})" + RS);
    ASSERT_EQ(keyedAgain.wait_for(5s), std::future_status::ready);
    EXPECT_NO_THROW(keyedAgain.get());
}

// --- The cleaner ----------------------------------------------------------------------------

// The cleaner sleeps until the earliest deadline: a request that comes later with an earlier
// deadline must wake it, or it would only fail at the first request's time-out.
TEST_F(WebSocketRequestManagerTest, ShorterTimeOutSentLaterStillFiresOnTime) {
    StartManager();
    auto patient = SendAndSee(MakeEnvelope(1201), 60);
    auto keyedPatient = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 60);
    ASSERT_TRUE(server_.NextText());
    auto hasty = manager_->SendRequest(MakeEnvelope(1700), 1700, "ProcessRequest", 1);
    ASSERT_TRUE(server_.NextText());
    ASSERT_EQ(hasty.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(FailureReason(hasty), RequestFailure::Timeout);
    auto hastyResult = SendAndSee(MakeEnvelope(1202), 1);
    // Behind the patient one in the completion order, yet it times out on its own deadline.
    ASSERT_EQ(hastyResult.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(FailureReason(hastyResult), RequestFailure::Timeout);
    EXPECT_EQ(patient.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(keyedPatient.wait_for(0s), std::future_status::timeout);
}

// --- Typed failures -------------------------------------------------------------------------

// Callers decide on the reason, never on the text; the texts stay as they were for the log.
TEST_F(WebSocketRequestManagerTest, EveryFailureCarriesItsReasonAndItsText) {
    WebSocketRequestManager idle;
    auto notRunning = idle.SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 5);
    try {
        KeptUntilExit(notRunning).get();
        ADD_FAILURE();
    } catch (const RequestError& e) {
        EXPECT_EQ(e.reason(), RequestFailure::NotRunning);
        EXPECT_STREQ(e.what(), "Manager not running");
        EXPECT_FALSE(WebSocketRequestManager::IsConnectionLost(e));
    }

    StartManager();
    auto first = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 5);
    ASSERT_TRUE(server_.NextText());
    auto second = manager_->SendRequest(MakeEnvelope(1300), 1300, "ProcessRequest", 5);
    EXPECT_EQ(FailureReason(second), RequestFailure::KeyInUse);
    auto timedOut = SendAndSee(MakeEnvelope(1201), 1);
    ASSERT_EQ(timedOut.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(FailureReason(timedOut), RequestFailure::Timeout);
    auto stopped = manager_->SendRequestWithResult(MakeEnvelope(1202), "ProcessRequest", 60);
    manager_->Stop();
    EXPECT_EQ(FailureReason(stopped), RequestFailure::Stopped);
    EXPECT_EQ(FailureReason(first), RequestFailure::Stopped);

    // A plain runtime_error with the same text is no lost connection.
    EXPECT_FALSE(WebSocketRequestManager::IsConnectionLost(std::runtime_error("Connection lost")));
    EXPECT_TRUE(WebSocketRequestManager::IsConnectionLost(
        RequestError(RequestFailure::ConnectionLost, WebSocketRequestManager::kConnectionLostError)));
}

// --- The callback form ----------------------------------------------------------------------

using tavero::orv::communication::RequestOutcome;

// Collects the outcomes of callback-form requests with the thread each was reported on.
class Outcomes {
public:
    WebSocketRequestManager::CompletionCallback Callback(int tag) {
        return [this, tag](RequestOutcome outcome) {
            // Notified under the lock: the test may end, and destroy this, as soon as it sees it.
            std::lock_guard lock(mutex_);
            seen_.push_back({tag, std::move(outcome), std::this_thread::get_id()});
            changed_.notify_all();
        };
    }
    struct Seen {
        int tag;
        RequestOutcome outcome;
        std::thread::id thread;
    };
    // Waits until `count` outcomes were reported; returns all reported so far.
    std::vector<Seen> WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return seen_.size() >= count; });
        return seen_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

TEST_F(WebSocketRequestManagerTest, CallbackFormIsToldOnceOnTheReaderThreadAndErrorCompletionsFail) {
    StartManager();
    Outcomes outcomes;
    const auto caller = std::this_thread::get_id();
    manager_->SendRequestWithResult(MakeEnvelope(1204), "ProcessRequest", 5, outcomes.Callback(1));
    ASSERT_TRUE(server_.NextText());
    manager_->SendRequestWithResult(MakeEnvelope(1301), "ProcessRequest", 5, outcomes.Callback(2));
    ASSERT_TRUE(server_.NextText());
    manager_->SendRequestWithResult(MakeEnvelope(1201), "ProcessRequest", 5, outcomes.Callback(3));
    ASSERT_TRUE(server_.NextText());
    // The error completion takes the place of the request it answers, and only that one.
    server_.SendText(Completion("first"));
    server_.SendText(R"({"type":3,"invocationId":"0","error":"Failed to invoke 'ProcessRequest'"})" + RS);
    server_.SendText(Completion("third"));
    const auto seen = outcomes.WaitFor(3);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].tag, 1);
    EXPECT_FALSE(seen[0].outcome.failure);
    EXPECT_EQ(seen[0].outcome.completion["result"]["message"], "first");
    EXPECT_EQ(seen[1].tag, 2);
    EXPECT_EQ(seen[1].outcome.failure, RequestFailure::AgentError);
    EXPECT_EQ(seen[1].outcome.errorText, "Failed to invoke 'ProcessRequest'");
    EXPECT_TRUE(seen[1].outcome.completion.is_null());
    EXPECT_EQ(seen[2].outcome.completion["result"]["message"], "third");
    for (const auto& one : seen) {
        EXPECT_NE(one.thread, caller);
    }
    EXPECT_FALSE(pushed_.Next(50ms));  // no completion went astray
    EXPECT_EQ(manager_->AnsweredRequests(), 3U);
}

struct AgentErrorCase {
    const char* name;
    json error;
    std::string expected;
};

class AgentErrorTextTest : public testing::TestWithParam<AgentErrorCase> {};

TEST_P(AgentErrorTextTest, IsTheAgentsTextBounded) {
    const json completion{{"type", 3}, {"invocationId", "0"}, {"error", GetParam().error}};
    const std::string text = WebSocketRequestManager::AgentErrorText(completion);
    EXPECT_EQ(text, GetParam().expected);
    EXPECT_LE(text.size(), WebSocketRequestManager::kMaxAgentErrorBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AgentErrorTextTest,
    testing::Values(AgentErrorCase{"Plain", "boom", "boom"},
                    AgentErrorCase{"Empty", "", WebSocketRequestManager::kAgentError},
                    AgentErrorCase{"NotAString", json{{"code", 7}}, R"({"code":7})"},
                    AgentErrorCase{"LongAscii", std::string(5000, 'x'), std::string(4096, 'x')},
                    // 4095 bytes, then a two-byte character across the limit: cut before it.
                    AgentErrorCase{"LongCutOnACharacter", std::string(4095, 'x') + "\xc3\xa9" + "tail",
                                   std::string(4095, 'x')}),
    [](const testing::TestParamInfo<AgentErrorCase>& info) { return std::string(info.param.name); });

TEST_F(WebSocketRequestManagerTest, CallbackFormFailsWithEveryReasonExactlyOnce) {
    Outcomes outcomes;
    WebSocketRequestManager idle;
    idle.SendRequestWithResult(MakeEnvelope(1200), "ProcessRequest", 5, outcomes.Callback(1));
    // Refused at once, on the caller's thread.
    ASSERT_EQ(outcomes.Count(), 1U);

    StartManager();
    const json tooLarge = json::parse(PaddedEnvelope(WebSocketClient::kMaxSentRecordBytes + 1));
    manager_->SendRequestWithResult(tooLarge, "ProcessRequest", 5, outcomes.Callback(2));
    ASSERT_EQ(outcomes.Count(), 2U);
    manager_->SendRequestWithResult(MakeEnvelope(1201), "ProcessRequest", 1, outcomes.Callback(3));
    ASSERT_TRUE(server_.NextText());
    outcomes.WaitFor(3, 10s);
    manager_->SendRequestWithResult(MakeEnvelope(1202), "ProcessRequest", 60, outcomes.Callback(4));
    ASSERT_TRUE(server_.NextText());
    manager_->Stop();
    manager_->SendRequestWithResult(MakeEnvelope(1203), "ProcessRequest", 60, outcomes.Callback(5));

    const auto seen = outcomes.WaitFor(5);
    ASSERT_EQ(seen.size(), 5U);
    const RequestFailure expected[] = {RequestFailure::NotRunning, RequestFailure::TooLarge,
                                       RequestFailure::Timeout, RequestFailure::Stopped,
                                       RequestFailure::NotRunning};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].tag, static_cast<int>(i) + 1);
        EXPECT_EQ(seen[i].outcome.failure, expected[i]) << i;
        EXPECT_EQ(seen[i].outcome.errorText, WebSocketRequestManager::FailureText(expected[i])) << i;
    }
    // A late completion of the timed-out request tells nobody a second time.
    EXPECT_EQ(outcomes.WaitFor(6, 100ms).size(), 5U);
}

TEST_F(WebSocketRequestManagerTest, CallbackFormFailsAtOnceWhenTheConnectionDrops) {
    StartManager();
    Outcomes outcomes;
    manager_->SendRequestWithResult(MakeEnvelope(1201), "ProcessRequest", 60, outcomes.Callback(1));
    ASSERT_TRUE(server_.NextText());
    server_.Drop();
    const auto seen = outcomes.WaitFor(1);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].outcome.failure, RequestFailure::ConnectionLost);
    manager_->SendRequestWithResult(MakeEnvelope(1202), "ProcessRequest", 60, outcomes.Callback(2));
    ASSERT_EQ(outcomes.WaitFor(2).size(), 2U);
    EXPECT_EQ(outcomes.WaitFor(2)[1].outcome.failure, RequestFailure::ConnectionLost);
}

// A callback may send the next request from inside itself (the reader thread), as a chain of
// writes does: it is called without the table's lock.
TEST_F(WebSocketRequestManagerTest, CallbackFormFromManyThreadsAndFromInsideACallback) {
    FakeHubServer echo({.autoComplete = true});
    ASSERT_TRUE(manager_->Start("127.0.0.1", echo.Port(), HubType::User, 2));
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    Outcomes outcomes;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const json request{{"t", t}, {"i", i}};
                manager_->SendRequestWithResult(
                    request, "ProcessRequest", 5, [this, &outcomes, request](RequestOutcome outcome) {
                        EXPECT_EQ(outcome.completion["result"], request);
                        // The chained one carries its own answer back.
                        manager_->SendRequestWithResult(json{{"chained", request}}, "ProcessRequest", 5,
                                                        outcomes.Callback(0));
                    });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto seen = outcomes.WaitFor(kThreads * kPerThread, 10s);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (const auto& one : seen) {
        EXPECT_FALSE(one.outcome.failure);
        EXPECT_TRUE(one.outcome.completion["result"].contains("chained"));
    }
}

}  // namespace
