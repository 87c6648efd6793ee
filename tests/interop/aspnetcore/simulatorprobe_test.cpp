// The simulator held to a real hub server: the same probes, sent by a bare client, to the
// ASP.NET Core server and to the simulator; what comes back (the records, in order, and whether
// and how the connection ends) must be the same. Framing is not compared: a server may pack
// records into messages as it likes.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agentsimulator.h"
#include "hubserverprocess.h"
#include "rawhubclient.h"

// Named as well, so that the cases of this program can share one unity source.
namespace simulatorprobetest {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavero::orv::agentsim::AgentSimulator;
using tavero::orv::agentsim::SimulatorOptions;

// Opens the JSON hub protocol and has to be the first record on a connection. It is defined above
// kProbes because that table copies it during static initialization, which runs in the order of
// definition.
const std::string kHandshake = std::string("{\"protocol\":\"json\",\"version\":1}") + '\x1e';

std::string Record(const json& value) {
    return value.dump() + '\x1e';
}

// A null id leaves invocationId out, which in the hub protocol means that the caller wants no
// completion. The arguments are passed on unchecked, so that a probe can also send something that
// is not an array.
std::string Invocation(const std::string& target, const json& arguments, const char* id = "0") {
    json record{{"type", 1}, {"target", target}, {"arguments", arguments}};
    if (id) {
        record["invocationId"] = id;
    }
    return Record(record);
}

// The request travels as JSON text inside JSON: the body {"Code":""} becomes the string
// "{\"Code\":\"\"}" in the member Request, not a nested object.
json Envelope(int typeCode, const json& body) {
    return {{"TypeCode", typeCode}, {"Request", body.dump()}};
}

// Hub options that both servers take (the server's option names; the simulator's are mapped).
struct Options {
    // Both defaults have to match what the server starts with, because options_ takes them as its
    // first state and the test sends no options while they are equal.
    int handshakeTimeoutMs = 15000;
    int clientTimeoutMs = 30000;
};

// What to send and how long to listen, with no expected answer: that comes from the real server at
// run time. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores. A probe that waits for a timeout needs a quiet time longer than that
// timeout, or its transcript ends before the server acts.
struct Probe {
    const char* name;
    const char* path;
    std::vector<std::string> writes;
    Options options = {};
    // The transcript ends when the connection ends or nothing came for this long.
    std::chrono::milliseconds quiet = 700ms;
};

struct Transcript {
    std::vector<json> records;
    bool closed = false;
    bool operator==(const Transcript&) const = default;
};

// GoogleTest prints both sides of a failed comparison with this, one record per line, so that
// differing records are easy to find.
std::ostream& operator<<(std::ostream& out, const Transcript& transcript) {
    for (const json& record : transcript.records) {
        out << record.dump() << "\n";
    }
    return out << (transcript.closed ? "(closed)" : "(open)");
}

// Sends all the writes without waiting for answers in between, then collects records until the
// connection ends or falls quiet. Both servers go through this same function, so a difference
// between transcripts comes from what they sent or when they closed.
Transcript RunProbe(const Probe& probe, std::uint16_t port) {
    RawHubClient client;
    std::string error;
    Transcript transcript;
    if (!client.Connect(port, probe.path, &error)) {
        // A refused upgrade becomes a marker record of its own, so it can't pass for a connection
        // that was accepted and then closed without a word.
        transcript.records.push_back({{"upgrade refused", true}});
        transcript.closed = true;
        return transcript;
    }
    for (const std::string& text : probe.writes) {
        if (!client.Write(text)) {
            // The server may close before all the writes are through. That is a result and no
            // failure of the probe: what it sent before is still queued and read below.
            break;
        }
    }
    // The quiet time alone would never end the loop for a server that keeps sending; 20 seconds is
    // the limit for starting another wait.
    const auto bound = Clock::now() + 20s;
    while (Clock::now() < bound) {
        const auto message = client.Next(probe.quiet);
        if (!message) {
            break;
        }
        for (const json& record : RawHubClient::Records(*message)) {
            transcript.records.push_back(record);
        }
    }
    transcript.closed = client.Closed();
    return transcript;
}

// Most entries break one rule of the protocol or leave one thing out, so that a difference points
// at one behaviour. The oversized record carries 33 * 1024 = 33792 characters, just above 32 *
// 1024 = 32768. In the timeout entries the quiet time is 3000 ms for timeouts of 1000 ms and 4000
// ms for one of 2000 ms. Entries with the same options are best kept together, since a change of
// options restarts the hub listener.
const Probe kProbes[] = {
    {"GreetingOnTheUserHub", "/userHub", {kHandshake}},
    {"GreetingOnTheChatHub", "/chatHub", {kHandshake}},
    {"NoGreetingOnTheAuthorizationHub", "/authorizationHub", {kHandshake}},
    {"HandshakeAndInvocationInOneMessage",
     "/userHub",
     {kHandshake + Invocation("ProcessRequest", json::array({Envelope(1700, json::object())}))}},
    {"ReadAnsweredWithPushThenCompletion",
     "/userHub",
     {kHandshake, Invocation("ProcessRequest", json::array({Envelope(1700, json::object())}))}},
    {"CompletionEchoesTheInvocationId",
     "/userHub",
     {kHandshake, Invocation("ProcessRequest", json::array({Envelope(1400, {{"Code", ""}})}), "17"),
      Invocation("ProcessRequest", json::array({Envelope(1400, {{"Code", ""}})}), "17")}},
    {"InvocationWithoutIdGetsNoCompletion",
     "/userHub",
     {kHandshake, Invocation("ProcessRequest", json::array({Envelope(1400, {{"Code", ""}})}), nullptr)}},
    {"UnknownMethod", "/userHub", {kHandshake, Invocation("Nope", json::array({1}))}},
    {"MethodOfAnotherHub",
     "/userHub",
     {kHandshake, Invocation("SendResponse", json::array({json::object()}))}},
    {"TooManyArguments",
     "/userHub",
     {kHandshake, Invocation("ProcessRequest", json::array({Envelope(1700, json::object()), 2}))}},
    {"NoArguments", "/userHub", {kHandshake, Invocation("ProcessRequest", json::array())}},
    {"ArgumentsNotAnArray",
     "/userHub",
     {kHandshake, Invocation("ProcessRequest", Envelope(1700, json::object()))}},
    {"ArgumentOfTheWrongKind", "/userHub", {kHandshake, Invocation("ProcessRequest", json::array({"text"}))}},
    {"SendResponseAnswered",
     "/authorizationHub",
     {kHandshake, Invocation("SendResponse", json::array({{{"Identifier", "42"}, {"IsConfirmed", true}}}))}},
    {"StreamInvocationOfAPlainMethod",
     "/userHub",
     {kHandshake, Record({{"type", 4},
                          {"invocationId", "1"},
                          {"target", "ProcessRequest"},
                          {"arguments", json::array({Envelope(1700, json::object())})}})}},
    {"StreamItemWithoutStream",
     "/userHub",
     {kHandshake, Record({{"type", 2}, {"invocationId", "1"}, {"item", 1}})}},
    {"InvocationIdThatIsANumber",
     "/userHub",
     {kHandshake, Record({{"type", 1},
                          {"invocationId", 1},
                          {"target", "ProcessRequest"},
                          {"arguments", json::array({Envelope(1700, json::object())})}})}},
    {"SecondHandshake", "/userHub", {kHandshake, kHandshake}},
    {"HandshakeWithMoreMembers",
     "/chatHub",
     {Record({{"protocol", "json"}, {"version", 1}, {"extra", true}})}},
    {"PingRecordIsNotAnswered", "/userHub", {kHandshake, Record({{"type", 6}})}},
    {"CancelInvocationIsIgnored", "/userHub", {kHandshake, Record({{"type", 5}, {"invocationId", "3"}})}},
    {"UnknownRecordType", "/userHub", {kHandshake, Record({{"type", 99}})}},
    {"RecordWithoutType", "/userHub", {kHandshake, Record({{"target", "x"}})}},
    {"RecordThatIsNotJson", "/userHub", {kHandshake, "{nope\x1e"}},
    {"CloseRecordFromTheClient", "/userHub", {kHandshake, Record({{"type", 7}})}},
    {"RecordOverThirtyTwoKilobytes",
     "/userHub",
     {kHandshake,
      Invocation("ProcessRequest", json::array({Envelope(1204, {{"Url", std::string(33 * 1024, 'x')}})}))}},
    {"ProtocolNotSupported", "/userHub", {Record({{"protocol", "messagepack"}, {"version", 1}})}},
    {"VersionTwoAccepted", "/userHub", {Record({{"protocol", "json"}, {"version", 2}})}},
    {"VersionNotSupported", "/userHub", {Record({{"protocol", "json"}, {"version", 3}})}},
    {"VersionZero", "/userHub", {Record({{"protocol", "json"}, {"version", 0}})}},
    {"HandshakeThatIsNotJson", "/userHub", {"hello\x1e"}},
    {"HandshakeWithoutProtocol", "/userHub", {Record({{"version", 1}})}},
    {"NoHandshakeInTime", "/userHub", {}, {.handshakeTimeoutMs = 1000}, 3000ms},
    {"SilentClientAfterOnePingRecord",
     "/userHub",
     {kHandshake, Record({{"type", 6}})},
     {.clientTimeoutMs = 2000},
     4000ms},
    {"SilentClientThatNeverPinged", "/userHub", {kHandshake}, {.clientTimeoutMs = 1000}, 3000ms},
    {"UnknownPath", "/nopeHub", {kHandshake}},
};

// All probes share one real server, because starting it is slow, while each test makes a simulator
// of its own. The static members carry the server's state from test to test.
class SimulatorProbeTest : public testing::TestWithParam<Probe> {
protected:
    static void SetUpTestSuite() {
        server_ = new HubServerProcess();
        std::string error;
        // A failure is only noted here; each test then stops at its first assertion with this
        // text, before it uses the server.
        if (!server_->Start(0, &error)) {
            startError_ = error;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static HubServerProcess* server_;
    static std::string startError_;
    // The options the real server has now, kept so that a test can tell whether it must change
    // them.
    static json options_;
};

HubServerProcess* SimulatorProbeTest::server_ = nullptr;
std::string SimulatorProbeTest::startError_;
// The server starts with the framework's defaults, which are the probes' defaults.
json SimulatorProbeTest::options_ = {{"handshakeTimeoutMs", Options{}.handshakeTimeoutMs},
                                     {"clientTimeoutMs", Options{}.clientTimeoutMs}};

TEST_P(SimulatorProbeTest, SimulatorAnswersAsTheRealServer) {
    ASSERT_TRUE(startError_.empty()) << startError_;
    const Probe& probe = GetParam();
    const json options{{"handshakeTimeoutMs", probe.options.handshakeTimeoutMs},
                       {"clientTimeoutMs", probe.options.clientTimeoutMs}};
    // In table order this sends options four times: for each of the three timeout probes, and for
    // UnknownPath, which goes back to the defaults. options_ is assigned after the assertion, so
    // when the server refuses, the next test compares with the old state and tries again.
    if (options != options_) {
        ASSERT_TRUE(server_->SetHubOptions(options));
        options_ = options;
    }
    const Transcript real = RunProbe(probe, server_->HubPort());

    SimulatorOptions simulatorOptions;
    // The simulator takes its timeouts at construction, so no restart is needed here.
    simulatorOptions.handshakeTimeout = std::chrono::milliseconds(probe.options.handshakeTimeoutMs);
    simulatorOptions.clientTimeout = std::chrono::milliseconds(probe.options.clientTimeoutMs);
    AgentSimulator simulator(simulatorOptions);
    ASSERT_TRUE(simulator.Start());
    const Transcript simulated = RunProbe(probe, simulator.Port());

    std::cout << "real server:\n" << real << "\n";
    // The real transcript stands as the expected value; records have to match in content and
    // order, and both connections have to be open or both closed.
    EXPECT_EQ(simulated, real);
}

// GoogleTest finds this through the namespace of Probe and shows the name as the parameter's
// value; otherwise it would print the bytes of the struct.
void PrintTo(const Probe& probe, std::ostream* out) {
    *out << probe.name;
}

// Uses the probe's name in place of an index, as in
// Probes/SimulatorProbeTest.SimulatorAnswersAsTheRealServer/UnknownPath, so a single probe can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Probes, SimulatorProbeTest, testing::ValuesIn(kProbes),
                         [](const testing::TestParamInfo<Probe>& info) { return info.param.name; });

}  // namespace
}  // namespace simulatorprobetest
