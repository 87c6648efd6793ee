// One hub as the windows see it: typed signals in the agent's order on the UI thread, requests
// that fail at once while the hub is down, and a hub that follows the agent wherever it goes.
#include "Services/agentsession.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QObject>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Communication/agenttimeouts.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Communication/websocketrequestmanager.h"
#include "agentsimulator.h"
#include "fakes/fakehubserver.h"
#include "fakes/logcapture.h"
#include "fakes/shortreconnectpolicy.h"
#include "fakes/waitfor.h"

namespace {

using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::Hub;
using tavero::orv::agentsim::RequestWithTypeCode;
using tavero::orv::agentsim::SimulatorOptions;
using tavero::orv::communication::CurrentReconnectPolicy;
using tavero::orv::communication::HubType;
using tavero::orv::communication::ReconnectPolicy;
using tavero::orv::communication::RequestFailure;
using tavero::orv::communication::SetReconnectPolicy;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::services::AgentReply;
using tavero::orv::services::AgentSession;
using tavero::orv::services::BatchedHandOff;
using tavero::orv::testing::LogCapture;
namespace typecode = tavero::orv::communication::typecode;
using namespace std::chrono_literals;

class AgentSessionTest : public testing::Test {
protected:
    void SetUp() override {
        savedPolicy_ = CurrentReconnectPolicy();
        SetReconnectPolicy(ShortReconnectPolicy({0ms, 20ms, 50ms}));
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
        std::optional<AgentReply> reply;
        session_->Request(typecode::kVersion, "{}", nullptr, [&](const AgentReply& got) { reply = got; });
        ASSERT_TRUE(WaitFor([&] { return reply.has_value(); }));
        EXPECT_EQ(reply->failure(), RequestFailure::ConnectionLost);
        EXPECT_EQ(reply->errorText(), WebSocketRequestManager::kConnectionLostError);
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
    std::optional<AgentReply> reply;
    session_->Request(typecode::kVersion, "{}", nullptr, [&](const AgentReply& got) { reply = got; });
    ASSERT_TRUE(WaitFor([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->succeeded()) << reply->errorText();
}

// A connection that ends before the window's thread heard of it still counts as reached: the
// user is then told the agent was lost, not that it could never be reached.
TEST_F(AgentSessionTest, ConnectionLostBeforeItsAnnouncementStillCountsAsReached) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start(ConnectedManager());
    // No event is processed until the connection is gone: its announcement waits in the queue.
    agent_.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (session_->IsConnected() && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(1);
    }
    ASSERT_FALSE(session_->IsConnected());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Lost")); }));
    EXPECT_FALSE(seen_.contains(QStringLiteral("Connected")));
    EXPECT_TRUE(session_->HasBeenConnected());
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

// --- One asynchronous request -----------------------------------------------------------------

// What reached one handler, and whether it came inside the call that asked.
struct Replies {
    std::vector<AgentReply> got;
    std::vector<bool> onUiThread;
    tavero::orv::services::ReplyHandler Handler() {
        return [this](const AgentReply& reply) {
            got.push_back(reply);
            onUiThread.push_back(QThread::currentThread() == qApp->thread());
        };
    }
};

struct RequestCase {
    const char* name;
    int typeCode;
    const char* body;
    bool agentFails;  // the agent answers with an error completion
    bool succeeded;
    std::optional<bool> resultSuccess;  // none: the answer is not read as a Result
};

class SessionRequestTest : public AgentSessionTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(SessionRequestTest, RepliesOnceAfterTheCallWithTheDecodedAnswer) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    if (GetParam().agentFails) {
        agent_->FailAnswers(Hub::User, 1,
                            "An unexpected error occurred invoking 'ProcessRequest' on the server.");
    }
    QObject context;
    Replies replies;
    session_->Request(GetParam().typeCode, GetParam().body, &context, replies.Handler());
    EXPECT_TRUE(replies.got.empty());  // never inside the call
    ASSERT_TRUE(WaitFor([&] { return !replies.got.empty(); }));
    // A later request's answer shows nothing came twice.
    Replies after;
    session_->Request(typecode::kVersion, "{}", &context, after.Handler());
    ASSERT_TRUE(WaitFor([&] { return !after.got.empty(); }));
    ASSERT_EQ(replies.got.size(), 1U);
    EXPECT_TRUE(replies.onUiThread.front());

    const AgentReply& reply = replies.got.front();
    EXPECT_EQ(reply.succeeded(), GetParam().succeeded);
    EXPECT_EQ(reply.connectionId(), session_->connectionId());
    EXPECT_NE(reply.connectionId(), 0U);
    if (GetParam().succeeded) {
        EXPECT_FALSE(reply.failure());
        EXPECT_TRUE(reply.errorText().empty());
        EXPECT_EQ(reply.completion().value("type", 0), 3);
    } else {
        EXPECT_EQ(reply.failure(), RequestFailure::AgentError);
        EXPECT_EQ(reply.errorText(), "An unexpected error occurred invoking 'ProcessRequest' on the server.");
        EXPECT_TRUE(reply.completion().is_null());
    }
    ASSERT_EQ(reply.result().has_value(), GetParam().resultSuccess.has_value());
    if (GetParam().resultSuccess) {
        EXPECT_EQ(reply.result()->success, *GetParam().resultSuccess);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SessionRequestTest,
    testing::Values(RequestCase{"WriteReadAsResult", typecode::kHostUrl, R"({"Url":"https://a.test"})", false,
                                true, true},
                    RequestCase{"WriteRefused", typecode::kHostUrl, R"({"Url":"no url"})", false, true,
                                false},
                    RequestCase{"SwitchNotReadAsResult", typecode::kConfirmationSwitch,
                                R"({"IsRequired":true})", false, true, std::nullopt},
                    RequestCase{"ReadNotReadAsResult", typecode::kVersion, "{}", false, true, std::nullopt},
                    RequestCase{"ErrorCompletion", typecode::kHostUrl, R"({"Url":"https://a.test"})", true,
                                false, std::nullopt}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(AgentSessionTest, RequestWhileTheHubIsDownRepliesConnectionLostAfterTheCall) {
    agent_.reset();
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    session_->Start();
    EXPECT_EQ(session_->connectionId(), 0U);
    Replies replies;
    session_->Request(typecode::kHostUrl, R"({"Url":"https://a.test"})", session_.get(), replies.Handler());
    EXPECT_TRUE(replies.got.empty());
    ASSERT_TRUE(WaitFor([&] { return !replies.got.empty(); }));
    EXPECT_EQ(replies.got.front().failure(), RequestFailure::ConnectionLost);
    EXPECT_EQ(replies.got.front().errorText(), WebSocketRequestManager::kConnectionLostError);
    EXPECT_EQ(replies.got.front().connectionId(), 0U);
}

TEST_F(AgentSessionTest, HandlerOfAContextThatIsGoneIsNeverCalled) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return session_->connectionId() != 0; }));
    agent_->SetAnswerDelay(Hub::User, 100ms);
    auto context = std::make_unique<QObject>();
    Replies gone;
    Replies kept;
    session_->Request(typecode::kHostUrl, R"({"Url":"https://a.test"})", context.get(), gone.Handler());
    session_->Request(typecode::kVersion, "{}", session_.get(), kept.Handler());
    context.reset();
    // The agent answers in order: once the second reply is here, the first one has come too.
    ASSERT_TRUE(WaitFor([&] { return !kept.got.empty(); }));
    EXPECT_TRUE(gone.got.empty());
}

TEST_F(AgentSessionTest, InvokeReachesAnyMethodAndAnUnknownOneFailsWithTheAgentsText) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return session_->connectionId() != 0; }));
    Replies replies;
    session_->Invoke(nlohmann::json{{"x", 1}}, "NoSuchMethod", session_.get(), replies.Handler());
    ASSERT_TRUE(WaitFor([&] { return !replies.got.empty(); }));
    EXPECT_EQ(replies.got.front().failure(), RequestFailure::AgentError);
    EXPECT_NE(replies.got.front().errorText().find("Method does not exist"), std::string::npos);
}

TEST_F(AgentSessionTest, EveryConnectionHasItsOwnNumberAndARepliesCarriesItsOwn) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    Listen(*session_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    const auto first = session_->connectionId();
    EXPECT_NE(first, 0U);
    EXPECT_EQ(session_->connectionId(), first);  // asking does not count

    agent_->SetAnswering(Hub::User, false);
    Replies replies;
    session_->Request(typecode::kHostUrl, R"({"Url":"https://a.test"})", session_.get(), replies.Handler());
    ASSERT_TRUE(agent_->Records().WaitFor(RequestWithTypeCode(Hub::User, typecode::kHostUrl), 5s));
    agent_.reset();  // restarted between the question and the answer
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Lost")); }));
    ASSERT_TRUE(WaitFor([&] { return !replies.got.empty(); }));
    EXPECT_EQ(replies.got.front().failure(), RequestFailure::ConnectionLost);
    EXPECT_EQ(replies.got.front().connectionId(), first);
    EXPECT_EQ(session_->connectionId(), 0U);

    agent_ = std::make_unique<AgentSimulator>(SimulatorOptions{.port = port_});
    ASSERT_TRUE(agent_->Start());
    seen_.clear();
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    EXPECT_GT(session_->connectionId(), first);
}

// --- An agent that sends more than the UI thread takes -----------------------------------------

// Until `done()` holds or `timeout` passed, without running the event loop: the UI thread stays
// held, as by a long piece of work, while the hub's reader goes on.
template <typename Predicate>
bool WhileHeld(Predicate done, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

constexpr const char* kEndedLine = "warning Reader: the connection to ";

struct FloodCase {
    const char* name;
    BatchedHandOff::Limits limits;
    int pushes;
    std::size_t textBytes;  // of each notification's text
    bool ends;              // the connection is ended at the limits
};

void PrintTo(const FloodCase& flood, std::ostream* out) {
    *out << flood.name;
}

class SessionFloodTest : public AgentSessionTest, public testing::WithParamInterface<FloodCase> {};

// Notification `i` of a flood, `bytes` long.
std::string FloodText(int i, std::size_t bytes) {
    std::string text = std::to_string(100000 + i);
    text.resize(std::max(bytes, text.size()), 'x');
    return text;
}

// The agent floods the user hub while the UI thread is held. Under the limits nothing is lost and
// the order is kept; past them the connection is ended at the limit (what waited is delivered, in
// order, then Lost()), what waits never passes the limits, and the hub is connected again.
TEST_P(SessionFloodTest, EndsTheConnectionAtTheLimitsAndLosesNothingUnderThem) {
    const auto& flood = GetParam();
    SetReconnectPolicy(ReconnectPolicy{{20ms, 50ms, 100ms}});
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    session_->SetHandOffLimits(flood.limits);
    Listen(*session_);
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Connected")); }));
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("State 1")); }));
    seen_.clear();

    for (int i = 0; i < flood.pushes; ++i) {
        agent_->Push(Hub::User, typecode::kNotification, FloodText(i, flood.textBytes));
    }
    const std::size_t perCall = flood.textBytes * sizeof(QChar);
    if (flood.ends) {
        ASSERT_TRUE(log_.WaitFor(kEndedLine, 10s));
        const auto ended = session_->WaitingLoad();
        const auto peak = session_->PeakLoad();
        // The program's own calls (a loss, a connection) are always taken: one each per connection
        // ended while the thread was held.
        // (Once the hub keeps failing so, the line is logged at debug level.)
        const auto lines = log_.Lines();
        const auto endings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(std::string_view(kEndedLine).substr(8)) != std::string::npos;
        });
        const auto own = static_cast<std::size_t>(2 * endings + 1);
        EXPECT_LE(peak.bytes, flood.limits.bytes);
        EXPECT_LE(peak.calls, flood.limits.calls + own);
        EXPECT_LE(ended.bytes, flood.limits.bytes);
        EXPECT_GE(ended.calls, std::min<std::size_t>(flood.limits.calls, flood.limits.bytes / perCall));
        EXPECT_NE(log_.Text().find("the agent sent more than the program can take"), std::string::npos);
    } else {
        ASSERT_TRUE(
            WhileHeld([&] { return session_->WaitingLoad().calls >= std::size_t(flood.pushes); }, 30s))
            << session_->WaitingLoad().calls << " waiting\n"
            << log_.Text().substr(0, 4000);
        EXPECT_FALSE(log_.Contains(kEndedLine));
    }

    // The thread is free again.
    if (flood.ends) {
        ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Lost")); }));
    } else {
        ASSERT_TRUE(WaitFor([&] { return seen_.size() == flood.pushes; }));
    }
    const qsizetype lostAt = seen_.indexOf(QStringLiteral("Lost"));
    const qsizetype delivered = lostAt < 0 ? seen_.size() : lostAt;
    for (qsizetype i = 0; i < delivered; ++i) {
        ASSERT_EQ(seen_.at(i), QStringLiteral("Notification ") +
                                   QString::fromStdString(FloodText(int(i), flood.textBytes)))
            << "at " << i;
    }
    if (!flood.ends) {
        EXPECT_EQ(delivered, flood.pushes);
        EXPECT_FALSE(seen_.contains(QStringLiteral("Lost")));
        return;
    }
    // Ended exactly at the first limit met: each message delivered, the next one past it.
    const auto count = static_cast<std::size_t>(delivered);
    const std::size_t atLimit = std::min(flood.limits.calls, flood.limits.bytes / perCall);
    EXPECT_EQ(count, atLimit);
    EXPECT_LE(count * perCall, flood.limits.bytes);

    // The hub is connected again after the reconnect policy's waits, and hears the agent.
    ASSERT_TRUE(WaitFor([&] { return seen_.lastIndexOf(QStringLiteral("Connected")) > lostAt; }));
    agent_->Push(Hub::User, typecode::kNotification, "after");
    ASSERT_TRUE(WaitFor([&] { return seen_.contains(QStringLiteral("Notification after")); }));
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_EQ(session_->WaitingLoad().calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, SessionFloodTest,
    testing::Values(
        FloodCase{"ABurstUnderTheLimitsLosesNothing", {300, 1024 * 1024}, 250, 1024, false},
        FloodCase{"ManyMessagesEndTheConnectionAtTheCallLimit", {200, 64 * 1024 * 1024}, 1000, 16, true},
        FloodCase{"LargeMessagesEndTheConnectionAtTheByteLimit", {100000, 256 * 1024}, 1000, 1024, true}),
    [](const testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// A session torn down while its hand-off is full and the hub is being refused: no wait on the UI
// thread, which is the one tearing down.
TEST_F(AgentSessionTest, TornDownWhileItsHandOffIsFull) {
    session_ = std::make_unique<AgentSession>(HubType::User, port_);
    session_->SetHandOffLimits({50, 1024 * 1024});
    session_->Start(ConnectedManager());
    ASSERT_TRUE(WaitFor([&] { return session_->IsConnected(); }));
    for (int i = 0; i < 500; ++i) {
        agent_->Push(Hub::User, typecode::kNotification, FloodText(i, 64));
    }
    ASSERT_TRUE(log_.WaitFor(kEndedLine, 10s));
    session_.reset();
    // Nothing that waited runs on the session now gone, and its connections are closed.
    EXPECT_TRUE(WaitFor([&] { return agent_->ConnectionCount(Hub::User) == 0; }));
}

// Resident size of this process in MiB.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

// 200,000 notifications of 1 KB pushed while the UI thread is held for at least 3 s, then the time
// the thread needs to get through what waits. Figures, printed: build without sanitizers for the
// resident sizes. Run by hand, each in a process of its own:
//   test_agentsession --gtest_also_run_disabled_tests --gtest_filter='*FloodFigures*Unbounded'
//   test_agentsession --gtest_also_run_disabled_tests --gtest_filter='*FloodFigures*Limited'
void FloodFigures(const BatchedHandOff::Limits& limits, const LogCapture& log) {
    constexpr int kPushes = 200000;
    constexpr int kPerMessage = 1000;
    // The program writes its log to a file; a capture of 200,000 lines of 1 KB would be the
    // largest thing measured. Only warnings and errors are kept meanwhile.
    spdlog::default_logger()->set_level(spdlog::level::warn);
    tavero::orv::testing::FakeHubServer hub;
    AgentSession session(HubType::User, hub.Port());
    session.SetHandOffLimits(limits);
    int delivered = 0;
    bool lost = false;
    QObject::connect(&session, &AgentSession::NotificationReceived, [&](const QString&) { ++delivered; });
    QObject::connect(&session, &AgentSession::Lost, [&] { lost = true; });
    session.Start();
    ASSERT_TRUE(WaitFor([&] { return session.IsConnected(); }));
    ASSERT_TRUE(WaitFor([&] { return session.WaitingLoad().calls == 0; }));
    const double before = ResidentMiB();
    std::atomic<bool> sampling{true};
    std::atomic<double> peakRss{before};
    std::thread sampler([&] {
        while (sampling.load()) {
            peakRss.store(std::max(peakRss.load(), ResidentMiB()));
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto heldSince = std::chrono::steady_clock::now();
    // The agent's records, a thousand to a WebSocket message.
    std::string records;
    for (int i = 0; i < kPerMessage; ++i) {
        records +=
            nlohmann::json{{"type", 1},
                           {"target", "ReceiveMessage"},
                           {"arguments",
                            {{{"typeCode", typecode::kNotification}, {"response", std::string(1024, 'n')}}}}}
                .dump() +
            "\x1e";
    }
    // Sent as the reader takes them: what the stand-in hub (in this process) has not sent yet
    // stays under a few messages, so that the resident size is the program's.
    std::thread sender([&] {
        for (int i = 0; i < kPushes / kPerMessage; ++i) {
            const auto taken = static_cast<std::size_t>(std::max(0, (i - 2) * kPerMessage));
            if (!WhileHeld([&] { return session.PeakLoad().calls >= taken || log.Contains(kEndedLine); },
                           60s) ||
                log.Contains(kEndedLine)) {
                return;
            }
            hub.SendText(records);
        }
    });
    const bool ended = WhileHeld(
        [&] {
            return std::chrono::steady_clock::now() - heldSince >= 3s &&
                   (log.Contains(kEndedLine) || session.WaitingLoad().calls >= std::size_t(kPushes));
        },
        120s);
    sender.join();
    const auto released = std::chrono::steady_clock::now();
    const auto peak = session.PeakLoad();
    ASSERT_TRUE(
        WaitFor([&] { return (lost || delivered == kPushes) && session.WaitingLoad().calls == 0; }, 120000));
    const auto drained = std::chrono::steady_clock::now();
    sampling.store(false);
    sampler.join();
    const auto ms = [](auto duration) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    };
    std::printf(
        "[flood figures] held %lld ms, %d of %d delivered, connection ended: %s; queue peak %zu calls, %.1f "
        "MiB; "
        "RSS %.1f -> peak %.1f MiB; drained in %lld ms (%.0f a second)\n",
        ms(released - heldSince), delivered, kPushes, log.Contains(kEndedLine) ? "yes" : "no", peak.calls,
        static_cast<double>(peak.bytes) / (1024.0 * 1024.0), before, peakRss.load(), ms(drained - released),
        1000.0 * delivered / std::max(1.0, static_cast<double>(ms(drained - released))));
    for (const auto& line : log.Lines()) {
        if (line.rfind(kEndedLine, 0) == 0) {
            std::printf("[flood figures] %s\n", line.c_str());
            break;
        }
    }
    spdlog::default_logger()->set_level(spdlog::level::debug);
    EXPECT_TRUE(ended);
}

TEST(SessionFlood, DISABLED_FloodFiguresUnbounded) {
    LogCapture log;
    FloodFigures({SIZE_MAX, SIZE_MAX}, log);
}

TEST(SessionFlood, DISABLED_FloodFiguresLimited) {
    LogCapture log;
    FloodFigures({BatchedHandOff::kMaxWaitingCalls, BatchedHandOff::kMaxWaitingBytes}, log);
}

}  // namespace
