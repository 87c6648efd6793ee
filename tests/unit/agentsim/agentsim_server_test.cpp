// The simulator on the wire, seen through an independent WebSocket client.
#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <memory>
#include <string>

#include "agentsimulator.h"
#include "hubtestclient.h"

namespace tavero::orv::agentsim {
namespace {

using agentsimtest::HubTestClient;
using agentsimtest::Invocation;
using agentsimtest::IsPush;
using agentsimtest::IsType;
using agentsimtest::ProcessRequest;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The separator 0x1e ends a record on the wire; without it the handshake would count as
// unfinished.
const std::string kHandshake = std::string(R"({"protocol":"json","version":1})") + '\x1e';

// Owns one simulator per test and starts it with default options before the body runs. A test that
// needs other options calls sim.reset() and then StartWith; clients made afterwards find the new
// port through sim->Port().
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { StartWith({}); }

    void StartWith(SimulatorOptions options) {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // This field and the reply delay are overwritten here, so values passed in for them have
        // no effect.
        options.port = 0;
        options.specialistReplyDelay = 20ms;
        sim = std::make_unique<AgentSimulator>(options);
        std::string error;
        // A failing ASSERT leaves only this function, but GoogleTest skips the test body when that
        // happens during SetUp.
        ASSERT_TRUE(sim->Start(&error)) << error;
        ASSERT_NE(sim->Port(), 0);
    }

    std::unique_ptr<HubTestClient> Connect(Hub hub) {
        auto client = std::make_unique<HubTestClient>(sim->Port(), HubPath(hub));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(client->Handshake());
        // Waits until the simulator itself counts the connection, so that a push triggered next by
        // the test has somewhere to go. One connection is enough to end the wait, so a second
        // client on the same hub needs its own wait for two.
        EXPECT_TRUE(sim->WaitForConnections(hub, 1, 5s));
        return client;
    }

    std::unique_ptr<AgentSimulator> sim;
};

// --- Handshake -------------------------------------------------------------------------------

struct RefusedHandshake {
    // Given without the closing separator, which the test appends.
    std::string request;
    std::string error;
};

void PrintTo(const RefusedHandshake& c, std::ostream* out) {
    *out << c.request;
}

class HandshakeErrors : public SimulatorTest, public ::testing::WithParamInterface<RefusedHandshake> {};

TEST_P(HandshakeErrors, AnswerWithAnErrorRecordAndClose) {
    // Connected by hand, since Connect expects the handshake to succeed.
    HubTestClient client(sim->Port(), "/userHub");
    client.SendText(GetParam().request + '\x1e');
    const auto answer = client.ReadRecord();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (json{{"error", GetParam().error}}));
    EXPECT_TRUE(client.WaitClosed());
    // A refused client must not be left among the hub's connections.
    EXPECT_EQ(sim->ConnectionCount(Hub::User), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeErrors,
    ::testing::Values(RefusedHandshake{R"({"protocol":"messagepack","version":1})",
                                       "The protocol 'messagepack' is not supported."},
                      RefusedHandshake{R"({"protocol":"json","version":3})",
                                       "The server does not support version 3 of the 'json' protocol."},
                      RefusedHandshake{R"({"version":1})",
                                       "An unexpected error occurred during connection handshake."}));

TEST_F(SimulatorTest, HandshakeNotSentInTimeIsCanceled) {
    // SetUp has already started a simulator with default options; it is destroyed before the one
    // with the short timeout is created.
    sim.reset();
    StartWith({.handshakeTimeout = 100ms});
    HubTestClient client(sim->Port(), "/chatHub");
    // The client sends nothing after the upgrade, so the record read here comes from the 100 ms
    // timeout.
    const auto answer = client.ReadRecord();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (json{{"error", "Handshake was canceled."}}));
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(SimulatorTest, RefusedHandshakesFailUntilAcceptedAgain) {
    // The refusal hits well-formed handshakes too, as kHandshake is sent unchanged below, and
    // stays in force until it is cleared with nullopt.
    sim->RefuseHandshakes(Hub::Updates, "Not now.");
    {
        HubTestClient client(sim->Port(), "/updatesHub");
        client.SendText(kHandshake);
        EXPECT_EQ(client.ReadRecord(), (json{{"error", "Not now."}}));
        EXPECT_TRUE(client.WaitClosed());
    }
    sim->RefuseHandshakes(Hub::Updates, std::nullopt);
    HubTestClient client(sim->Port(), "/updatesHub");
    EXPECT_TRUE(client.Handshake());
}

TEST_F(SimulatorTest, UnknownPathIsNotUpgraded) {
    // The client performs the upgrade in its constructor, so the refusal shows as an exception and
    // not as an error record.
    EXPECT_THROW(HubTestClient(sim->Port(), "/fooHub"), boost::system::system_error);
}

TEST_F(SimulatorTest, DeclinesPerMessageCompression) {
    HubTestClient client(sim->Port(), "/userHub", /*offerDeflate=*/true);
    // An empty answer means the offer was not taken up; the handshake after it must still work,
    // uncompressed.
    EXPECT_EQ(client.ExtensionsAnswer(), "");
    EXPECT_TRUE(client.Handshake());
}

TEST_F(SimulatorTest, HandshakeMaySharePacketWithTheFirstInvocation) {
    HubTestClient client(sim->Port(), "/userHub");
    // The bytes behind the first separator already belong to the next record. They have to be
    // carried over from the handshake to the handling of invocations, or the request would be lost
    // and its completion would not come.
    client.SendText(kHandshake + ProcessRequest("0", 1500, json::object()).dump() + '\x1e');
    EXPECT_EQ(client.ReadRecord(), json::object());
    // Passes over pushes that the hub sends on its own, such as the greeting.
    const auto completion = client.ReadUntil([](const json& r) { return IsType(r, 3); });
    ASSERT_TRUE(completion);
    EXPECT_EQ((*completion)["result"]["success"], true);
    EXPECT_TRUE(sim->Values().fullQuitRequested);
}

// --- Invocations -------------------------------------------------------------------------------

TEST_F(SimulatorTest, CompletionsFollowArrivalOrderAndEchoTheirIds) {
    auto client = Connect(Hub::User);
    // Holding the answers back leaves the rest of the batch waiting behind the first one, which
    // would expose answers that overtake each other.
    sim->SetAnswerDelay(Hub::User, 30ms);
    // A write that fails, a read, a write that succeeds: distinguishable answers, one message.
    std::string batch;
    batch += ProcessRequest("a", 1204, {{"Url", "bad"}}).dump() + '\x1e';
    batch += ProcessRequest("b", 1700, json::object()).dump() + '\x1e';
    batch += ProcessRequest("0", 1301, {{"Code", "G9"}}).dump() + '\x1e';
    // Two requests share the id 0. The id is only echoed; treating it as a unique key would lose
    // one of the two completions.
    batch += ProcessRequest("0", 1201, {{"Password", "x"}}).dump() + '\x1e';
    client->SendText(batch);

    std::vector<json> completions;
    // A missing completion makes ReadUntil return empty and the ASSERT leave the test, so the loop
    // cannot run for ever.
    while (completions.size() < 4) {
        const auto record = client->ReadUntil([](const json& r) { return IsType(r, 3); });
        ASSERT_TRUE(record) << "after " << completions.size() << " completions";
        completions.push_back(*record);
    }
    EXPECT_EQ(completions[0]["invocationId"], "a");
    EXPECT_EQ(completions[0]["result"]["message"], "URL_LENGTH_NOT_VALID");
    EXPECT_EQ(completions[1]["invocationId"], "b");
    EXPECT_EQ(completions[1]["result"]["success"], true);
    EXPECT_EQ(completions[2]["invocationId"], "0");
    EXPECT_EQ(completions[2]["result"]["success"], true);
    EXPECT_EQ(completions[3]["invocationId"], "0");
    EXPECT_EQ(completions[3]["result"]["message"], "PasswordLength");
    for (const auto& completion : completions) {
        // A refused write is a normal completion with success false; the error field is kept for
        // invocations that fail as such.
        EXPECT_FALSE(completion.contains("error"));
    }
}

TEST_F(SimulatorTest, ReadIsPushedBeforeItsCompletionInOneMessage) {
    auto client = Connect(Hub::User);
    ASSERT_TRUE(client->ReadUntil([](const json& r) { return IsPush(r, 1100); }));  // greeting
    sim->SetVersion("7.7.7");
    // SetVersion causes a push of type 1700 itself, the same type as the read requested next. It
    // has to be taken out first, or it would be mistaken for the answer.
    ASSERT_TRUE(client->ReadUntil([](const json& r) { return IsPush(r, 1700); }));
    client->SendRecord(ProcessRequest("0", 1700, json::object()));
    // Reads a whole WebSocket message, since reading record by record would hide whether push and
    // completion came together.
    const auto message = client->ReadMessage();
    ASSERT_TRUE(message);
    const auto separator = message->find('\x1e');
    ASSERT_NE(separator, std::string::npos);
    const json push = json::parse(message->substr(0, separator));
    // The 2 leaves out both separators. For "P|C|", with | as the separator, size 4 and position 1
    // give a length of 1, the C.
    const json completion = json::parse(message->substr(separator + 1, message->size() - separator - 2));
    EXPECT_TRUE(IsPush(push, 1700));
    EXPECT_EQ(push["arguments"][0]["response"], "7.7.7");
    EXPECT_EQ(completion,
              (json{{"type", 3}, {"invocationId", "0"}, {"result", {{"success", true}, {"message", ""}}}}));
}

TEST_F(SimulatorTest, UnknownMethodCompletesWithAnErrorOnly) {
    auto client = Connect(Hub::Authorization);
    // ProcessRequest is a method of the user and chat hubs but not of this one, so the invocation
    // fails and the completion has an error in place of a result.
    client->SendRecord(Invocation("5", "ProcessRequest", json::object()));
    const auto completion = client->ReadUntil([](const json& r) { return IsType(r, 3); });
    ASSERT_TRUE(completion);
    EXPECT_EQ((*completion)["invocationId"], "5");
    EXPECT_TRUE((*completion)["error"].is_string());
    EXPECT_FALSE(completion->contains("result"));
}

TEST_F(SimulatorTest, ConfirmationAnswersAreRecordedAndCompleted) {
    auto client = Connect(Hub::Authorization);
    const json answer{{"Identifier", "id-1"}, {"IsConfirmed", false}};
    client->SendRecord(Invocation("0", "SendResponse", answer));
    const auto completion = client->ReadUntil([](const json& r) { return IsType(r, 3); });
    ASSERT_TRUE(completion);
    EXPECT_EQ((*completion)["result"]["success"], true);
    EXPECT_EQ(sim->ConfirmationAnswers(), std::vector<json>{answer});
    // The invocation has been completed by now, so its record is already in the log and the second
    // is only an upper bound.
    const auto record = sim->Records().WaitFor(InvocationOf(Hub::Authorization, "SendResponse"), 1s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->json["arguments"][0], answer);
}

TEST_F(SimulatorTest, SwitchChangeIsPushedToEveryUserConnection) {
    auto writer = Connect(Hub::User);
    // Not made with Connect, whose wait for one connection is already met by the first client.
    // Without the wait for two, the switch could change before this client is able to get the
    // push.
    auto other = std::make_unique<HubTestClient>(sim->Port(), "/userHub");
    ASSERT_TRUE(other->Handshake());
    ASSERT_TRUE(sim->WaitForConnections(Hub::User, 2, 5s));
    writer->SendRecord(ProcessRequest("0", 1202, {{"Enabled", true}}));
    // The client that made the change gets the push as well.
    for (auto* client : {writer.get(), other.get()}) {
        const auto push = client->ReadUntil([](const json& r) { return IsPush(r, 1202); });
        ASSERT_TRUE(push);
        EXPECT_EQ((*push)["arguments"][0]["response"], "true");
    }
}

// --- Chat hub ----------------------------------------------------------------------------------

TEST_F(SimulatorTest, ChatHubGreetsSearchesAndRepliesLater) {
    auto client = Connect(Hub::Chat);
    // The greeting has to be read first, because the plain reads below take the next record as it
    // comes.
    const auto state = client->ReadUntil([](const json& r) { return IsPush(r, 500); });
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["arguments"][0]["response"], "true");

    client->SendRecord(
        ProcessRequest("0", 300, {{"ColumnOrder", "name"}, {"PageSize", 20}, {"Search", "irada"}}));
    // ReadRecord, not ReadUntil: the completion must be the very next record and the list the one
    // after it. Reads on the user hub go the other way round, with the push first.
    const auto completion = client->ReadRecord();
    ASSERT_TRUE(completion);
    EXPECT_TRUE(IsType(*completion, 3)) << completion->dump();
    const auto list = client->ReadRecord();
    ASSERT_TRUE(list && IsPush(*list, 400));
    EXPECT_EQ(json::parse((*list)["arguments"][0]["response"].get<std::string>())["content"],
              json::parse(R"([{"Name":"Der Irada","TenantId":3,"UserName":"aperez"}])"));

    client->SendRecord(ProcessRequest(
        "0", 200, {{"Message", "hi"}, {"Tenant", "3"}, {"UserId", "aperez"}, {"UserName", "Der Irada"}}));
    // The reply follows by itself after the fixture's 20 ms; ReadUntil passes over the completion
    // of this request.
    const auto reply = client->ReadUntil([](const json& r) { return IsPush(r, 100); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse((*reply)["arguments"][0]["response"].get<std::string>())["Message"], "Re: hi");
}

// --- Keep-alive and limits -----------------------------------------------------------------------

TEST_F(SimulatorTest, PingsAfterSilenceAndAnswersControlPings) {
    sim.reset();
    StartWith({.keepAliveInterval = 50ms});
    auto client = Connect(Hub::Updates);
    // Two in a row show that the ping repeats. The first record on this hub is already one, so no
    // greeting comes before it.
    EXPECT_EQ(client->ReadRecord(), (json{{"type", 6}}));
    EXPECT_EQ(client->ReadRecord(), (json{{"type", 6}}));
    client->SendControlPing();
    // Reading pumps the connection. The pong comes among the keep-alive records, not necessarily
    // before the next one (one may already be on its way when the ping arrives).
    const auto bound = std::chrono::steady_clock::now() + 5s;
    // Keep-alive records arrive about every 50 ms and keep the reads returning, so count and clock
    // are tested often. A lost pong ends the loop after 5 s and fails the check below.
    while (client->PongCount() == 0 && std::chrono::steady_clock::now() < bound) {
        ASSERT_TRUE(client->ReadRecord());
    }
    EXPECT_EQ(client->PongCount(), 1u);
}

TEST_F(SimulatorTest, RecordAboveTheLimitClosesWithAnError) {
    auto client = Connect(Hub::User);
    // 33 * 1024 makes a URL of 33792 bytes, and the envelope adds a little more.
    const std::string big = ProcessRequest("0", 1204, {{"Url", std::string(33 * 1024, 'a')}}).dump() + '\x1e';
    client->SendText(big);
    const auto close = client->ReadUntil([](const json& r) { return IsType(r, 7); });
    ASSERT_TRUE(close);
    // allowReconnect tells the client that it may connect again. The close records expected in the
    // tests further down do not have this field.
    EXPECT_EQ(*close,
              (json{{"type", 7}, {"error", "Connection closed with an error."}, {"allowReconnect", true}}));
    EXPECT_TRUE(client->WaitClosed());
}

TEST_F(SimulatorTest, RecordThatIsNotJsonClosesWithAnError) {
    auto client = Connect(Hub::Chat);
    // The separator makes this a complete record, so the error lies in its JSON and not in the
    // framing. The std::string is needed because adding a char to a literal would move a pointer
    // instead of appending.
    client->SendText(std::string("{\"type\":1,") + '\x1e');
    ASSERT_TRUE(client->ReadUntil([](const json& r) { return IsType(r, 7); }));
    EXPECT_TRUE(client->WaitClosed());
    // The unreadable record is still logged, with a null json value.
    EXPECT_TRUE(sim->Records().WaitFor([](const ReceivedRecord& r) { return r.json.is_null(); }, 1s));
}

// --- Faults ---------------------------------------------------------------------------------------

TEST_F(SimulatorTest, SilentHubHoldsInvocationsUntilAnsweringResumes) {
    auto client = Connect(Hub::User);
    sim->SetAnswering(Hub::User, false);
    client->SendRecord(ProcessRequest("1", 1500, json::object()));
    client->SendRecord(ProcessRequest("2", 1500, json::object()));
    // Both requests must have arrived before the silence is tested; otherwise the 200 ms could
    // pass simply because nothing had been received yet.
    ASSERT_TRUE(sim->Records().WaitForCount(RequestWithTypeCode(Hub::User, 1500), 2, 5s).size() == 2);
    EXPECT_FALSE(client->ReadUntil([](const json& r) { return IsType(r, 3); }, 200ms));
    // Held invocations are kept, not dropped, and are answered in order of arrival.
    sim->SetAnswering(Hub::User, true);
    const auto first = client->ReadUntil([](const json& r) { return IsType(r, 3); });
    const auto second = client->ReadUntil([](const json& r) { return IsType(r, 3); });
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["invocationId"], "1");
    EXPECT_EQ((*second)["invocationId"], "2");
}

TEST_F(SimulatorTest, DroppedConnectionEndsWithoutClosingHandshake) {
    auto client = Connect(Hub::Chat);
    sim->DropConnections(Hub::Chat);
    EXPECT_TRUE(client->WaitClosed());
    // It is not enough that the client notices the end; the simulator must have removed the
    // connection too.
    EXPECT_EQ(sim->ConnectionCount(Hub::Chat), 0u);
}

TEST_F(SimulatorTest, RecordOfAnUnknownTypeIsSkipped) {
    auto client = Connect(Hub::User);
    client->SendText(std::string("{\"type\":99}") + '\x1e');
    client->SendRecord(ProcessRequest("5", 1700, json::object()));
    // A close record also ends the wait, so it would show at once and not only after a timeout.
    const auto answer = client->ReadUntil([](const json& r) { return IsType(r, 3) || IsType(r, 7); });
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["invocationId"], "5");
}

TEST_F(SimulatorTest, CloseRecordFromTheClientIsAnsweredWithOneThenClosed) {
    auto client = Connect(Hub::Updates);
    client->SendText(std::string("{\"type\":7}") + '\x1e');
    const auto close = client->ReadUntil([](const json& r) { return IsType(r, 7); });
    ASSERT_TRUE(close);
    // The answer carries no error, since the client asked for the close itself.
    EXPECT_EQ(*close, (json{{"type", 7}}));
    EXPECT_TRUE(client->WaitClosed());
}

TEST_F(SimulatorTest, CloseRecordThenClose) {
    auto client = Connect(Hub::Updates);
    // Here the simulator starts the close. The text goes into the error field, and the connection
    // ends without a close record from the client.
    sim->SendCloseRecord(Hub::Updates, "Bye.");
    const auto close = client->ReadUntil([](const json& r) { return IsType(r, 7); });
    ASSERT_TRUE(close);
    EXPECT_EQ(*close, (json{{"type", 7}, {"error", "Bye."}}));
    EXPECT_TRUE(client->WaitClosed());
}

TEST_F(SimulatorTest, MalformedAndOversizedMessagesGoOutAsGiven) {
    auto client = Connect(Hub::Authorization);
    sim->SendMalformedRecord(Hub::Authorization);
    const auto malformed = client->ReadMessage();
    ASSERT_TRUE(malformed);
    // The framing is intact, so only the JSON parser meets the error.
    EXPECT_EQ(malformed->back(), '\x1e');
    // With exceptions switched off, parse returns a discarded value for bad input instead of
    // throwing.
    EXPECT_TRUE(json::parse(malformed->substr(0, malformed->size() - 1), nullptr, false).is_discarded());

    sim->SendOversizedMessage(Hub::Authorization);
    const auto big = client->ReadMessage(20s);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), AgentSimulator::kOversizedMessageBytes);
    // rfind with position 0 compares only at the start, so the prefix is tested without searching
    // the whole message.
    EXPECT_EQ(
        big->rfind(R"({"type":1,"target":"ReceiveMessage","arguments":[{"typeCode":1901,"response":"xxx)", 0),
        0u);
    // The last 7 bytes are two letters of filler, the four closing characters and the separator.
    EXPECT_EQ(big->substr(big->size() - 7), std::string("xx\"}]}") + '\x1e');

    // A small one is checked whole: it is a valid agent message of exactly the asked size.
    sim->SendOversizedMessage(Hub::Authorization, 200);
    const auto small = client->ReadMessage();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 200u);
    // The size includes the separator, so 199 of the 200 bytes are parsed.
    EXPECT_TRUE(IsPush(json::parse(small->substr(0, small->size() - 1)), 1901));
}

TEST_F(SimulatorTest, SplitShapeCutsMessagesInsideRecordsWithoutLosingAny) {
    auto client = Connect(Hub::User);
    // Takes the greeting off first, so that the next messages read are the two pieces of the
    // answer.
    ASSERT_TRUE(client->ReadUntil([](const json& r) { return IsPush(r, 1100); }));
    // Coalescing joins the push and its completion into one text; splitting then cuts that text
    // into two messages.
    sim->SetRecordShape(/*coalesce=*/true, /*split=*/true);
    client->SendRecord(ProcessRequest("0", 1205, json::object()));
    const auto first = client->ReadMessage();
    ASSERT_TRUE(first);
    // No separator in the first piece means the cut lies inside the first record, so a client has
    // to keep this start until the rest comes.
    EXPECT_EQ(first->find('\x1e'), std::string::npos) << "the first piece ends inside a record";
    const auto rest = client->ReadMessage();
    ASSERT_TRUE(rest);
    const std::string joined = *first + *rest;
    const auto separator = joined.find('\x1e');
    EXPECT_TRUE(IsPush(json::parse(joined.substr(0, separator)), 1205));
    EXPECT_TRUE(IsType(json::parse(joined.substr(separator + 1, joined.size() - separator - 2)), 3));
}

TEST_F(SimulatorTest, AgentMessagesFromCodeReachTheirHub) {
    // Both clients are connected and counted before anything is sent, so no push goes out to an
    // empty hub.
    auto user = Connect(Hub::User);
    auto chat = Connect(Hub::Chat);
    sim->SetState(workstationstate::kOffline);
    sim->RequestSessionConfirmation({"id-9", "Ana", "ana@example.test", ""});
    sim->SendChatMessage({"Ana Lima", 1, "alima", true}, "hello");
    // The greeting is a push of type 1100 as well, so the response has to be checked too; "0" is
    // the state just set.
    const auto state = user->ReadUntil(
        [](const json& r) { return IsPush(r, 1100) && r["arguments"][0]["response"] == "0"; });
    EXPECT_TRUE(state);
    const auto confirmation = user->ReadUntil([](const json& r) { return IsPush(r, 1900); });
    ASSERT_TRUE(confirmation);
    // The confirmation is Base64 over JSON text, unlike the chat message below, which is plain
    // JSON text. Comparing the encoded form makes key order and spacing count; the keys are in
    // alphabetical order.
    EXPECT_EQ((*confirmation)["arguments"][0]["response"],
              Base64Encode(
                  R"({"Identifier":"id-9","UserMail":"ana@example.test","UserName":"Ana","UserPhone":""})"));
    const auto message = chat->ReadUntil([](const json& r) { return IsPush(r, 100); });
    ASSERT_TRUE(message);
    // The tenant goes in as the number 1 and comes out as the text "1".
    EXPECT_EQ(json::parse((*message)["arguments"][0]["response"].get<std::string>()),
              (json{{"Message", "hello"}, {"Tenant", "1"}, {"UserId", "alima"}, {"UserName", "Ana Lima"}}));
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(Base64Encode(""), "");
    // Three bytes make four characters. One leftover byte gives two characters and "==", two
    // leftover bytes give three and "=".
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    // 0xff 0xfe splits into the six-bit values 63, 63 and 56, which are "/", "/" and "4" in the
    // standard alphabet. Bytes above 0x7f also matter because a signed char widened without a mask
    // would spoil the neighbouring bits.
    EXPECT_EQ(Base64Encode("\xff\xfe"), "//4=");
}

TEST(SimulatorLifecycle, BusyPortIsReportedAndStopIsIdempotent) {
    AgentSimulator first;
    ASSERT_TRUE(first.Start());
    // The port is known only once first has started, and first keeps running, so the port is taken
    // when second tries it.
    AgentSimulator second(SimulatorOptions{.port = first.Port()});
    std::string error;
    // The failure is reported through the return value and the error text, not by an exception.
    EXPECT_FALSE(second.Start(&error));
    EXPECT_FALSE(error.empty());
    first.Stop();
    // The second call finds nothing left to stop and must simply return.
    first.Stop();
    EXPECT_FALSE(first.IsRunning());
}

}  // namespace
}  // namespace tavero::orv::agentsim
