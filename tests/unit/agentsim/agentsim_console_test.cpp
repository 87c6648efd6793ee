// The control console's commands reach the simulator and reject what they cannot read.
#include <gtest/gtest.h>

#include "agentsimulator.h"
#include "controlconsole.h"
#include "hubtestclient.h"

namespace tavero::orv::agentsim {
namespace {

using agentsimtest::HubTestClient;
using agentsimtest::IsPush;
using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(ControlConsoleWords, QuotesGroupWordsAndEscapesWork) {
    // Covers quotes that join two words, a run of blanks that adds no empty word, an escaped quote
    // inside a bare word, and a hex escape that stops after two digits, so the "y" stays a letter.
    EXPECT_EQ(ControlConsole::Tokenize(R"(confirm id-1 "Der Irada"  a\"b x\x1ey)"),
              (std::vector<std::string>{"confirm", "id-1", "Der Irada", "a\"b", "x\x1ey"}));
    EXPECT_EQ(ControlConsole::Tokenize("   "), std::vector<std::string>{});
}

// Each test starts with a running simulator and one user hub client past its handshake. The
// console holds on to the simulator, so it is declared after it and destroyed before it.
class ControlConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start());
        user = std::make_unique<HubTestClient>(sim.Port(), "/userHub");
        ASSERT_TRUE(user->Handshake());
        // Waits until the simulator itself counts the client, so that a push from the first
        // command has a receiver.
        ASSERT_TRUE(sim.WaitForConnections(Hub::User, 1, 5s));
    }

    // Reads on to the next push of this type and consumes it, so repeated calls return successive
    // pushes. If none comes, the placeholder text makes the comparison fail legibly instead of
    // dereferencing an empty optional.
    std::string PushedResponse(int typeCode) {
        const auto push = user->ReadUntil([&](const json& r) { return IsPush(r, typeCode); });
        return push ? (*push)["arguments"][0]["response"].get<std::string>() : "<nothing pushed>";
    }

    AgentSimulator sim;
    ControlConsole console{sim};
    std::unique_ptr<HubTestClient> user;
};

TEST_F(ControlConsoleTest, AgentMessageCommandsPushToTheUserHub) {
    EXPECT_EQ(console.Execute("state 4"), "ok");
    EXPECT_EQ(PushedResponse(1100), "1");  // the greeting comes first
    EXPECT_EQ(PushedResponse(1100), "4");
    EXPECT_EQ(console.Execute("version 5.0 beta"), "ok");
    // The version was typed without quotes, yet both words arrive as one value.
    EXPECT_EQ(PushedResponse(1700), "5.0 beta");
    EXPECT_EQ(console.Execute("notify END_REMOTE_CONTROL_SESSION"), "ok");
    EXPECT_EQ(PushedResponse(1901), "END_REMOTE_CONTROL_SESSION");
    const std::string reply = console.Execute(R"(confirm s-1 "Der Irada")");
    EXPECT_EQ(reply, "ok " + EncodeSessionRequest({"s-1", "Der Irada", "", ""}));
    // The reply repeats the encoded request after "ok ", so dropping three characters leaves the
    // text that was pushed.
    EXPECT_EQ(PushedResponse(1900), reply.substr(3));
    EXPECT_EQ(console.Execute("push user 1903"), "ok");
    EXPECT_EQ(PushedResponse(1903), "");
    EXPECT_EQ(sim.Values().state, 4);
}

TEST_F(ControlConsoleTest, FaultCommandsTakeEffect) {
    EXPECT_EQ(console.Execute("answering user off"), "ok");
    user->SendRecord(agentsimtest::ProcessRequest("0", 1500, json::object()));
    // The request is on record, so the missing completion (type 3) checked next is due to the
    // switch and not to a lost message.
    ASSERT_TRUE(sim.Records().WaitFor(RequestWithTypeCode(Hub::User, 1500), 5s));
    EXPECT_FALSE(user->ReadUntil([](const json& r) { return agentsimtest::IsType(r, 3); }, 100ms));
    EXPECT_EQ(console.Execute("answering user on"), "ok");
    // No new request was sent in between, so this completion belongs to request "0": it was held
    // back, not discarded.
    EXPECT_TRUE(user->ReadUntil([](const json& r) { return agentsimtest::IsType(r, 3); }));
    // Not reading: the read under way takes the next message, nothing after it is seen.
    EXPECT_EQ(console.Execute("reading user off"), "ok");
    user->SendRecord(agentsimtest::ProcessRequest("1", 1500, json::object()));
    // Request "1" must be on record before "2" is sent, so that "2" is the one left unread.
    ASSERT_EQ(sim.Records().WaitForCount(RequestWithTypeCode(Hub::User, 1500), 2, 5s).size(), 2u);
    user->SendRecord(agentsimtest::ProcessRequest("2", 1500, json::object()));
    // Proving an absence takes the full timeout, so it is kept at 100 ms. The call then returns
    // the two records it has.
    EXPECT_EQ(sim.Records().WaitForCount(RequestWithTypeCode(Hub::User, 1500), 3, 100ms).size(), 2u);
    EXPECT_EQ(console.Execute("reading user on"), "ok");
    EXPECT_EQ(sim.Records().WaitForCount(RequestWithTypeCode(Hub::User, 1500), 3, 5s).size(), 3u);
    EXPECT_EQ(console.Execute("connections"), "ok user=1 authorization=0 chat=0 updates=0");
    EXPECT_EQ(console.Execute("drop user"), "ok");
    EXPECT_TRUE(user->WaitClosed());
}

// The agent in trouble, from the console: a lost completion (its pushes still come) and an agent
// that accepts the WebSocket and drops it at once.
TEST_F(ControlConsoleTest, LostCompletionAndCloseOnAcceptTakeEffect) {
    // Without a number the command loses a single completion, so the second request below is
    // answered again.
    EXPECT_EQ(console.Execute("lose user"), "ok");
    user->SendRecord(agentsimtest::ProcessRequest("0", 1200, json::object()));
    EXPECT_TRUE(user->ReadUntil([](const json& r) { return IsPush(r, 1200); }));
    user->SendRecord(agentsimtest::ProcessRequest("1", 1500, json::object()));
    const auto completion = user->ReadUntil([](const json& r) { return agentsimtest::IsType(r, 3); });
    ASSERT_TRUE(completion);
    EXPECT_EQ((*completion)["invocationId"], "1");  // the first one was lost, only it

    EXPECT_EQ(console.Execute("closeonaccept chat on"), "ok");
    HubTestClient chat(sim.Port(), "/chatHub");
    EXPECT_FALSE(chat.Handshake());
    EXPECT_EQ(console.Execute("closeonaccept chat off"), "ok");
    HubTestClient again(sim.Port(), "/chatHub");
    EXPECT_TRUE(again.Handshake());
    // Searching backwards from position 0 can match just at the start, so this means "begins with
    // error: ". The word "many" is refused where a count belongs.
    EXPECT_EQ(console.Execute("lose user many").rfind("error: ", 0), 0u);
}

TEST_F(ControlConsoleTest, RecordsAreListedAsJson) {
    // The handshake from SetUp is the one message sent so far, so it is the record listed. The
    // first three characters are the "ok " before the JSON.
    const json records = json::parse(console.Execute("records 1").substr(3));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["hub"], "user");
    EXPECT_EQ(records[0]["text"], R"({"protocol":"json","version":1})");
}

TEST_F(ControlConsoleTest, BadCommandsAreErrorsAndChangeNothing) {
    // In order: a missing value, a word for a number, an unknown hub, a bad delay, neither on nor
    // off, an unknown command and an unknown specialist.
    for (const char* line : {"state", "state four", "push nohub 1100 x", "delay user -",
                             "answering user maybe", "frobnicate", "specialist online nobody 1"}) {
        EXPECT_EQ(console.Execute(line).rfind("error: ", 0), 0u) << line;
    }
    // Still the starting state, so neither of the two broken "state" commands stored anything.
    EXPECT_EQ(sim.Values().state, workstationstate::kOnline);
    EXPECT_FALSE(console.QuitRequested());
    EXPECT_EQ(console.Execute("quit"), "ok");
    // Quitting just raises a flag: Execute returns normally, and ending is left to whoever asks
    // QuitRequested.
    EXPECT_TRUE(console.QuitRequested());
}

}  // namespace
}  // namespace tavero::orv::agentsim
