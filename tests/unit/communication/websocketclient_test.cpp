#include "Communication/websocketclient.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/beast/version.hpp>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "fakes/fakehubserver.h"
#include "fakes/logcapture.h"

using nlohmann::json;
using tavero::orv::communication::WebSocketClient;
using tavero::orv::testing::FakeHubServer;
using tavero::orv::testing::LogCapture;
using namespace std::chrono_literals;

namespace {

// Ends every JSON record. A WebSocket message is no record boundary: it may hold several records
// or only part of one.
const std::string RS = "\x1e";

// The client's calls return an error code that is false on success, so ASSERT_FALSE and
// EXPECT_FALSE mean that the call worked.
class WebSocketClientTest : public testing::Test {
protected:
    // The default turns the server's handshake answer off, so that the first Receive returns what
    // the test itself sent.
    explicit WebSocketClientTest(FakeHubServer::Options options = {.answerHandshake = false})
        : server_(options) {}

    std::string HostText() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

    // Connects and upgrades, and takes the protocol handshake record off the server's queue.
    void Open() {
        ASSERT_FALSE(client_.Connect("127.0.0.1", server_.Port()));
        ASSERT_FALSE(client_.Handshake(HostText(), "/userHub"));
        ASSERT_TRUE(server_.WaitForConnections(1));
        ASSERT_EQ(server_.NextText(), std::string(WebSocketClient::kProtocolHandshake));
    }

    // Makes one Receive call and turns each record back into text. dump() writes object keys in
    // alphabetical order, so expected strings have "arguments" before "target" and "type" whatever
    // order was sent.
    std::vector<std::string> ReceiveDumps() {
        auto received = client_.Receive();
        // The message is built only when the check fails, so error() is not touched on a good
        // result.
        EXPECT_TRUE(received.has_value()) << received.error().message();
        std::vector<std::string> dumps;
        if (received) {
            for (const auto& value : received.value()) {
                dumps.push_back(value.dump());
            }
        }
        return dumps;
    }

    // Members are destroyed in reverse order: the client goes first, then the server it was
    // connected to, and the log capture outlasts both.
    LogCapture log_;
    FakeHubServer server_;
    WebSocketClient client_;
};

TEST_F(WebSocketClientTest, UpgradeRequestAndProtocolHandshakeAreExact) {
    ASSERT_FALSE(client_.Connect("127.0.0.1", server_.Port()));
    ASSERT_FALSE(client_.Handshake(HostText(), "/userHub"));
    ASSERT_TRUE(server_.WaitForConnections(1));

    const auto handshake = server_.NextText();
    ASSERT_TRUE(handshake);
    EXPECT_EQ(*handshake, std::string("{\"protocol\":\"json\",\"version\":1}") + RS);
    // 31 characters of JSON and the separator.
    EXPECT_EQ(handshake->size(), 32u);

    EXPECT_EQ(server_.UpgradeTarget(), "/userHub");
    EXPECT_EQ(server_.UpgradeField("Host"), HostText());
    EXPECT_EQ(server_.UpgradeField("User-Agent"),
              std::string(BOOST_BEAST_VERSION_STRING) + " Tavero.ORV.Workstation.UI");
    EXPECT_FALSE(server_.UpgradeHasField("Sec-WebSocket-Protocol"));
    EXPECT_FALSE(server_.UpgradeHasField("Sec-WebSocket-Extensions"));

    // The whole list is compared, so an extra, missing or reordered log line fails the test.
    EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                                "info Resolving websocket client",
                                "info Connected websocket client success",
                                "info On Handshake websocket client " + HostText() + "/userHub",
                                "info Handshake written websocket client success",
                            }));
}

// The arguments text is embedded as a JSON object inside the array, not as a quoted string, while
// the invocation id is a string. The size returned by Send includes the separator.
TEST_F(WebSocketClientTest, InvocationIsWrittenByteForByte) {
    Open();
    const std::string expected =
        R"({"arguments":[{"Request":"{}","TypeCode":1500}],"invocationId":"0","target":"ProcessRequest","type":1})" +
        RS;
    EXPECT_EQ(WebSocketClient::FormatInvocation(R"({"Request":"{}","TypeCode":1500})", "ProcessRequest"),
              expected);

    const auto sent = client_.Send(R"({"Request":"{}","TypeCode":1500})", "ProcessRequest");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent.value(), expected.size());
    EXPECT_EQ(server_.NextText(), expected);
    EXPECT_TRUE(log_.Contains("debug Sending websocket message target='ProcessRequest' bytes=" +
                              std::to_string(expected.size())));
    EXPECT_TRUE(log_.Contains("debug Sent websocket message bytes=" + std::to_string(expected.size())));
}

TEST_F(WebSocketClientTest, KeepAliveSendsThePingRecordAsAPingControlFrame) {
    Open();
    ASSERT_FALSE(client_.KeepAlive());
    EXPECT_EQ(server_.NextPing(), std::string("{\"type\":6}") + RS);
    // The ping record must travel as the payload of a control frame alone; a text message arriving
    // within 100 ms would mean it was sent as ordinary data too.
    EXPECT_TRUE(server_.NoMoreText(100ms));
}

// Both vectors run in step: received[i] is what the Receive after messages[i] must return.
struct SplitCase {
    const char* name;
    std::vector<std::string> messages;               // one WebSocket message each
    std::vector<std::vector<std::string>> received;  // what each Receive returns
};

class RecordSplittingTest : public WebSocketClientTest, public testing::WithParamInterface<SplitCase> {};

// Receive is called once per message, so a message that completes no record has to give an empty
// list instead of blocking until the rest arrives.
TEST_P(RecordSplittingTest, ReturnsExactlyTheCompletedRecords) {
    Open();
    const auto& c = GetParam();
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        server_.SendText(c.messages[i]);
        EXPECT_EQ(ReceiveDumps(), c.received[i]) << "message " << i;
    }
}

// In the last case "[1," and "2," each return nothing; "3]" then completes [1,2,3], and the 4
// behind it comes out of the same call.
INSTANTIATE_TEST_SUITE_P(
    Messages, RecordSplittingTest,
    testing::Values(
        SplitCase{"TwoRecordsInOneMessage",
                  {R"({"type":1,"target":"x","arguments":[]})" + RS + R"({"type":6})" + RS},
                  {{R"({"arguments":[],"target":"x","type":1})", R"({"type":6})"}}},
        SplitCase{"RecordSplitOverTwoMessages", {R"({"type":)", "6}" + RS}, {{}, {R"({"type":6})"}}},
        SplitCase{"CompleteRecordThenStartOfNext",
                  {R"({"a":1})" + RS + R"({"b":)", "2}" + RS},
                  {{R"({"a":1})"}, {R"({"b":2})"}}},
        SplitCase{
            "OnlySeparatorsLeaveNothingBehind", {RS + RS + RS, R"({"c":3})" + RS}, {{}, {R"({"c":3})"}}},
        SplitCase{"HandshakeAnswerIsAnEmptyObject", {"{}" + RS}, {{"{}"}}},
        SplitCase{"CarryOverSpanningThreeMessages",
                  {"[1,", "2,", "3]" + RS + "4" + RS},
                  {{}, {}, {"[1,2,3]", "4"}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// The bad record is followed by the start of a good one. The throw must not lose that start: {"x":
// has to be stored before parsing begins, so that "1}" completes it in the next call.
TEST_F(WebSocketClientTest, MalformedRecordThrowsAfterTheCarryOverWasUpdated) {
    Open();
    server_.SendText("{nope}" + RS + R"({"x":)");
    EXPECT_THROW(client_.Receive(), json::parse_error);
    server_.SendText("1}" + RS);
    EXPECT_EQ(ReceiveDumps(), std::vector<std::string>{R"({"x":1})"});
}

TEST_F(WebSocketClientTest, ConnectToAClosedPortReportsTheError) {
    std::uint16_t port = 0;
    {
        // The server lives just long enough to obtain a port number; when the block ends nothing
        // listens there any more.
        FakeHubServer closed;
        port = closed.Port();
    }
    EXPECT_TRUE(client_.Connect("127.0.0.1", port));
    EXPECT_TRUE(log_.Contains("error Connecting websocket client error"));
}

TEST_F(WebSocketClientTest, CloseWithoutAnOpenConnectionDoesNothing) {
    EXPECT_FALSE(client_.Close());
}

TEST_F(WebSocketClientTest, ReadFailsWhenTheServerDropsTheConnection) {
    Open();
    server_.Drop();
    const auto received = client_.Receive();
    EXPECT_FALSE(received.has_value());
}

// Close may run before or after the reader has blocked. In either order the read must end with an
// error, and the server must see the closing.
TEST_F(WebSocketClientTest, CloseWhileAnotherThreadReadsEndsTheRead) {
    Open();
    auto reader = std::async(std::launch::async, [this] { return client_.Receive().error(); });
    EXPECT_FALSE(client_.Close());
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    EXPECT_TRUE(server_.WaitForClientClose());
}

// With the server no longer reading, the closing handshake gets no reply. Close has to give up by
// itself and release the blocked reader, both within 2 s, and a Stop afterwards must still be
// possible.
TEST_F(WebSocketClientTest, CloseIsBoundedWhenTheServerNeverAnswers) {
    Open();
    server_.StopReading();
    auto reader = std::async(std::launch::async, [this] { return client_.Receive().error(); });
    auto closing = std::async(std::launch::async, [this] { return client_.Close(); });
    ASSERT_EQ(closing.wait_for(2s), std::future_status::ready);
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    client_.Stop();
}

// Stop is final: the blocked read and the later calls all report operation_aborted, not some other
// connection error.
TEST_F(WebSocketClientTest, StopEndsABlockedReadAndFailsLaterOperations) {
    Open();
    auto reader = std::async(std::launch::async, [this] { return client_.Receive().error(); });
    client_.Stop();
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reader.get(), boost::asio::error::operation_aborted);
    EXPECT_EQ(client_.Send("{}", "x").error(), boost::asio::error::operation_aborted);
    EXPECT_EQ(client_.KeepAlive(), boost::asio::error::operation_aborted);
}

// Requests from several threads, ping answers and a read in progress share one stream: every
// record must arrive whole and each thread's records in its own order.
TEST_F(WebSocketClientTest, ConcurrentWritersWhileReadingKeepRecordsWhole) {
    Open();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading.load()) {
            if (!client_.Receive()) {
                break;
            }
        }
    });

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string arguments = json{{"t", t}, {"i", i}}.dump();
                EXPECT_TRUE(client_.Send(arguments, "ProcessRequest").has_value());
                // Ten pings per thread, at i = 0, 10, ... 90, which makes 40 in all and is the
                // upper bound checked at the end.
                if (i % 10 == 0) {
                    EXPECT_FALSE(client_.KeepAlive());
                }
            }
        });
    }
    // Beast answers WebSocket pings with pongs from inside the read, which must not cut into the
    // writers' frames either.
    for (int i = 0; i < 50; ++i) {
        server_.SendText(R"({"type":6})" + RS);
        server_.SendPing();
    }
    for (auto& writer : writers) {
        writer.join();
    }

    // Holds the next expected i for each thread. Records of different threads may interleave
    // freely, but within one thread they must count up from 0 without gaps.
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < kThreads * kPerThread; ++n) {
        const auto text = server_.NextText();
        ASSERT_TRUE(text) << "after " << n << " records";
        ASSERT_EQ(text->back(), '\x1e');
        const auto record = json::parse(text->substr(0, text->size() - 1));
        const int t = record["arguments"][0]["t"];
        EXPECT_EQ(record["arguments"][0]["i"], next[t]++);
    }
    // A ping still waiting for its pong answers the KeepAlive calls that follow it: at least one
    // goes out, never more than were asked for.
    int pings = 0;
    // The first ping gets a generous wait because one has to come; after that, 200 ms of silence
    // ends the count.
    while (server_.NextPing(pings == 0 ? 5s : 200ms)) {
        ++pings;
    }
    EXPECT_GE(pings, 1);
    EXPECT_LE(pings, kThreads * kPerThread / 10);
    // Pongs still waiting to be written are replaced by the latest one.
    EXPECT_TRUE(server_.WaitForPongs(1));

    // The order matters: the flag alone cannot wake a reader blocked in Receive, so Close has to
    // end that read before join can return.
    reading.store(false);
    EXPECT_FALSE(client_.Close());
    reader.join();
}

class RejectingServerClientTest : public WebSocketClientTest {
protected:
    RejectingServerClientTest() : WebSocketClientTest({.rejectUpgrade = true}) {}
};

// The TCP connection succeeds and only the upgrade is refused, so the error must come from
// Handshake. Close must then treat the client as not open and report no error.
TEST_F(RejectingServerClientTest, FailedUpgradeIsReportedAndCloseDoesNothing) {
    ASSERT_FALSE(client_.Connect("127.0.0.1", server_.Port()));
    EXPECT_TRUE(client_.Handshake(HostText(), "/userHub"));
    EXPECT_TRUE(log_.Contains("error Handshake websocket client error"));
    EXPECT_FALSE(client_.Close());
}

}  // namespace
