// The simulated agent's rules, without the network: value checks, record framing and the
// answers to every type code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <thread>

#include "hubprotocol.h"
#include "recordlog.h"
#include "simulatedagent.h"
#include "validation.h"

namespace tavero::orv::agentsim {
namespace {

using json = nlohmann::json;

// Input and expected rule key for the two value-check suites below. Both compare the returned key
// for equality, so a case also fails when the value is refused by the wrong rule.
struct CheckCase {
    std::string value;
    std::string key;  // empty: accepted
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as CheckCase. Without it, the parameter of a failed case would be shown as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << '"' << c.value << "\" -> " << c.key;
}

class FixedPasswordPolicy : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FixedPasswordPolicy, ReportsTheFirstFailingRule) {
    EXPECT_EQ(CheckFixedPassword(GetParam().value), GetParam().key) << '"' << GetParam().value << '"';
}

// The values pin both the limits and the order of the rules. Lengths 12 and 50 pass while 11 and
// 51 fail, counted in bytes. "abcdefghijk!" lacks a capital and a digit, and the capital rule has
// to be the one reported. A space inside the password stands in for the special character ("Abcdef
// ghijk1" has no other), but a space or tab at either end is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPasswordPolicy,
    ::testing::Values(CheckCase{"", "PasswordEmpty"}, CheckCase{"Abcdefgh1!x", "PasswordLength"},  // 11 bytes
                      CheckCase{"Abcdefgh1!xy", ""},                                               // 12 bytes
                      CheckCase{"Abcdefgh1!" + std::string(40, 'x'), ""},                          // 50 bytes
                      CheckCase{"Abcdefgh1!" + std::string(41, 'x'), "PasswordLength"},
                      CheckCase{"abcdefghijk!", "PasswordCapitalLetter"},  // no upper, no digit
                      CheckCase{"ABCDEFGHIJ1!", "PasswordLowerLetter"},
                      CheckCase{"Abcdefghijk!", "PasswordDigitNumber"},
                      CheckCase{"Abcdefghijk1", "PasswordSpecialCharacter"}, CheckCase{"Abcdef ghijk1", ""},
                      CheckCase{" Abcdefghijk1", "PasswordNotSpaceAround"},
                      CheckCase{"Abcdefghijk1\t", "PasswordNotSpaceAround"},
                      // Bytes of non-ASCII characters count as special.
                      CheckCase{"Abcdefghij1\xc3\xa9", ""}));

class HostUrlRule : public ::testing::TestWithParam<CheckCase> {};

TEST_P(HostUrlRule, ReportsTheFirstFailingRule) {
    EXPECT_EQ(CheckHostUrl(GetParam().value), GetParam().key) << '"' << GetParam().value << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostUrlRule,
    ::testing::Values(CheckCase{"", "EMPTY_CONFIGURATION"}, CheckCase{"http:", "URL_LENGTH_NOT_VALID"},
                      CheckCase{"http://a." + std::string(117, 'b') + ".cd", "URL_LENGTH_NOT_VALID"},  // 129
                      CheckCase{"http://a.bc", ""}, CheckCase{"HTTPS://LocalHost:8080/api?x=1#top", ""},
                      CheckCase{"http://10.0.0.1:99999", ""}, CheckCase{"http://999.999.999.999", ""},
                      CheckCase{"http://server", "CONFIGURATION_IS_NOT_VALID"},
                      CheckCase{"ftp://a.bc", "CONFIGURATION_IS_NOT_VALID"},
                      CheckCase{"http://a.b", "CONFIGURATION_IS_NOT_VALID"},
                      CheckCase{"http://a.bc/a b", "CONFIGURATION_IS_NOT_VALID"},
                      CheckCase{"http://a.bc:123456", "CONFIGURATION_IS_NOT_VALID"},
                      CheckCase{" http://a.bc", "CONFIGURATION_IS_NOT_VALID"},
                      CheckCase{"http://user@a.bc", "CONFIGURATION_IS_NOT_VALID"}));

TEST(RecordReader, HandsOutWholeRecordsAcrossMessages) {
    hubprotocol::RecordReader reader;
    // No separator has arrived yet, so nothing is handed out and the 8 bytes stay buffered for the
    // next call.
    EXPECT_EQ(reader.Append("{\"type\":"), std::vector<std::string>{});
    EXPECT_EQ(reader.PendingBytes(), 8u);
    // One message can end a record, carry a whole one and start another. The 6 completes the
    // buffered start, the two adjacent separators enclose an empty record that is dropped, and the
    // tail after the last separator is kept.
    EXPECT_EQ(reader.Append("6}\x1e{\"a\":1}\x1e\x1e{\"b\":"),
              (std::vector<std::string>{"{\"type\":6}", "{\"a\":1}"}));
    EXPECT_EQ(reader.Append("2}\x1e"), std::vector<std::string>{"{\"b\":2}"});
    EXPECT_EQ(reader.PendingBytes(), 0u);
}

// Two readers get the same messages and are compared after each one, so a difference in buffering
// between the callback and the vector interface shows at the message that caused it.
TEST(RecordReader, FeedSeesTheSameRecordsAsAppend) {
    hubprotocol::RecordReader fed;
    hubprotocol::RecordReader appended;
    // The cuts fall inside a record, around an empty record, right after an opening brace (the
    // third message completes it to "{}"), and before a separator that arrives while nothing is
    // buffered.
    for (const std::string_view message :
         {std::string_view("{\"a\":"), std::string_view("1}\x1e\x1e{\"b\":2}\x1e{"),
          std::string_view("}\x1e"), std::string_view("\x1e{\"c\":3}\x1e")}) {
        std::vector<std::string> seen;
        // The callback gets a view, so each record is copied into a string before it is kept
        // beyond the call.
        fed.Feed(message, [&seen](std::string_view record) { seen.emplace_back(record); });
        EXPECT_EQ(seen, appended.Append(message));
        EXPECT_EQ(fed.PendingBytes(), appended.PendingBytes());
    }
}

// The frame written directly has to match, byte for byte, the one built as a JSON object and then
// framed.
TEST(CompletionFrame, IsTheRecordTheLibraryWrites) {
    // Each value strains a different part of the writer: null, quotes and a control character to
    // escape, a byte that is not valid UTF-8, mixed array elements, and object keys given out of
    // order, which nlohmann::json stores sorted.
    const nlohmann::json results[] = {
        {{"success", true}, {"message", ""}},   nullptr,
        "t\u00e9xt with \"quotes\" and \x1f",   std::string("broken \xff utf-8"),
        nlohmann::json::array({1, 2.5, false}), {{"b", 1}, {"a", {{"z", nullptr}}}},
    };
    for (const auto& result : results) {
        // The last id contains a quote, so an id pasted in without escaping would give a different
        // frame.
        for (const std::string_view id : {"0", "17", "a\"b"}) {
            // By default dump throws on invalid UTF-8; the replace handler lets the failure text
            // be printed for the broken string too.
            EXPECT_EQ(hubprotocol::CompletionWithResultFrame(id, result),
                      hubprotocol::Frame(hubprotocol::CompletionWithResult(id, result)))
                << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << " " << id;
        }
    }
}

// An empty optional means the handshake is accepted; otherwise the value is the error text for the
// client. The version has an upper limit: 0, 1 and 2 pass, 3 does not.
TEST(HandshakeVerdict, AcceptsJsonUpToVersionTwoAndGivesOneTextForUnreadableRequests) {
    for (const char* accepted : {R"({"protocol":"json","version":1})", R"({"protocol":"json","version":2})",
                                 R"({"protocol":"json","version":0})"}) {
        EXPECT_EQ(hubprotocol::CheckHandshake(accepted), std::nullopt) << accepted;
    }
    EXPECT_EQ(hubprotocol::CheckHandshake(R"({"protocol":"messagepack","version":1})"),
              "The protocol 'messagepack' is not supported.");
    EXPECT_EQ(hubprotocol::CheckHandshake(R"({"protocol":"json","version":3})"),
              "The server does not support version 3 of the 'json' protocol.");
    // Missing fields, wrong types, an array and plain text all get the same answer. A missing
    // version is not read as 0, which would be accepted.
    for (const char* unreadable : {"{}", "not json", R"({"version":1})", R"({"protocol":"json"})",
                                   R"({"protocol":1,"version":1})", R"(["json",1])"}) {
        EXPECT_EQ(hubprotocol::CheckHandshake(unreadable),
                  "An unexpected error occurred during connection handshake.")
            << unreadable;
    }
}

TEST(RecordLogWaits, FindRecordsAddedLaterFromTheGivenIndexOn) {
    RecordLog log;
    const auto record = [](std::string text) {
        return ReceivedRecord{Hub::Chat, 1, text, json(text), std::chrono::steady_clock::now()};
    };
    log.Add(record("a"));
    const auto isA = [](const ReceivedRecord& r) { return r.text == "a"; };
    // The second "a" lands at index 2, after "b", and may be added before or during the waits
    // below, so the log is used from two threads at once.
    std::thread writer([&] {
        log.Add(record("b"));
        log.Add(record("a"));
    });
    // Index 1 on skips the first "a" and waits for the second.
    const auto later = log.WaitFor(isA, std::chrono::seconds(5), 1);
    // Without a start index the "a" added before the thread started counts as one of the two.
    const auto both = log.WaitForCount(isA, 2, std::chrono::seconds(5));
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the whole program.
    writer.join();
    ASSERT_TRUE(later);
    EXPECT_EQ(both.size(), 2u);
    EXPECT_EQ(log.Size(), 3u);
    // An index past the end waits for records beyond it, not for the ones before.
    EXPECT_FALSE(log.WaitFor(isA, std::chrono::milliseconds(20), 5));
}

// --- The agent's answers -----------------------------------------------------------------------

json Envelope(int typeCode, const json& body) {
    // The request body travels as JSON text inside the JSON envelope, so it is serialized here on
    // its own. The outer array is the argument list, with this one object as its only argument.
    return json::array({{{"TypeCode", typeCode}, {"Request", body.dump()}}});
}

json Ok() {
    return json{{"success", true}, {"message", ""}};
}
// A refused request is still a completed invocation: the key sits in the message of the result. An
// invocation that fails as such has an error and no result instead.
json Refused(const std::string& key) {
    return json{{"success", false}, {"message", key}};
}

// GoogleTest builds a new fixture for each test, so values written in one test cannot reach
// another. Calls go straight to Invoke, and the returned Answer lists what is to be sent before,
// after or some time later than the completion.
class AgentAnswers : public ::testing::Test {
protected:
    Answer User(int typeCode, const json& body = json::object()) {
        return agent.Invoke(Hub::User, "ProcessRequest", Envelope(typeCode, body));
    }
    Answer Chat(int typeCode, const json& body = json::object()) {
        return agent.Invoke(Hub::Chat, "ProcessRequest", Envelope(typeCode, body));
    }

    SimulatedAgent agent;
};

TEST_F(AgentAnswers, ReadsArePushedWithTheirOwnTypeCodeBeforeASuccessfulCompletion) {
    // The reference reaches into the agent's own state, so what is set here is what the reads
    // below report.
    auto& values = agent.Values();
    values.version = "9.8.7";
    values.hostUrl = "https://h.example.test";
    values.groupCode = "G1";
    values.fixedPasswordConfigured = true;
    values.confirmationRequired = false;
    values.oneTimePasswordEnabled = false;
    // Flags are pushed as the words true and false, the state as a number in text. Read 1200 gives
    // an empty text because the one-time password is switched off above.
    const std::vector<std::pair<int, std::string>> reads{{1700, "9.8.7"}, {1205, "https://h.example.test"},
                                                         {1300, "G1"},    {1206, "true"},
                                                         {1207, "false"}, {1209, "false"},
                                                         {1100, "1"},     {1200, ""}};
    for (const auto& [code, expected] : reads) {
        const Answer answer = User(code);
        // ASSERT guards the indexing below, since [0] on an empty list is undefined behaviour.
        ASSERT_EQ(answer.beforeCompletion.size(), 1u) << code;
        EXPECT_EQ(answer.beforeCompletion[0].typeCode, code);
        EXPECT_EQ(answer.beforeCompletion[0].response, expected) << code;
        EXPECT_EQ(answer.result, Ok()) << code;
    }
}

struct WriteCase {
    int typeCode;
    json body;
    std::string key;  // empty: success
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.typeCode << ' ' << c.body.dump() << " -> " << c.key;
}

// Adds the parameter interface to the existing fixture. TestWithParam would bring in a second
// ::testing::Test base and make the class ambiguous.
class AgentWrites : public AgentAnswers, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(AgentWrites, AnswerWithTheKeyOfTheRuleThatFailed) {
    const Answer answer = User(GetParam().typeCode, GetParam().body);
    EXPECT_EQ(answer.result, GetParam().key.empty() ? Ok() : Refused(GetParam().key))
        << GetParam().body.dump();
}

// A missing password counts as an empty one, but a value of the wrong type (5 for a password,
// "yes" for a switch) gets the same key as code 1208, which is not answered here. Code 1400 tells
// an empty code from an unknown one by two different keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentWrites,
    ::testing::Values(WriteCase{1201, {{"Password", "short"}}, "PasswordLength"},
                      WriteCase{1201, {{"Password", "Abcdefghijk1"}}, "PasswordSpecialCharacter"},
                      WriteCase{1201, {{"Password", "Abcdefghijk1!"}}, ""},
                      WriteCase{1201, json::object(), "PasswordEmpty"},
                      WriteCase{1201, {{"Password", 5}}, "COMMAND_NOT_FOUND"},
                      WriteCase{1204, {{"Url", "http://server"}}, "CONFIGURATION_IS_NOT_VALID"},
                      WriteCase{1204, {{"Url", ""}}, "EMPTY_CONFIGURATION"},
                      WriteCase{1204, {{"Url", "https://x.example.test"}}, ""},
                      WriteCase{1301, {{"Code", ""}}, "GroupCodeEmpty"},
                      WriteCase{1301, {{"Code", "G2"}}, ""},
                      WriteCase{1400, {{"Code", ""}}, "INVALID_PROFILE_REQUEST"},
                      WriteCase{1400, {{"Code", "no-such-code"}}, "WRONG_PROFILE_CODE"},
                      WriteCase{1400, {{"Code", "ORV-LAB-0002"}}, ""},
                      WriteCase{1202, {{"Enabled", "yes"}}, "COMMAND_NOT_FOUND"},
                      WriteCase{1203, {{"IsRequired", false}}, ""}, WriteCase{1500, json::object(), ""},
                      WriteCase{1208, json::object(), "COMMAND_NOT_FOUND"}));

TEST_F(AgentAnswers, WritesChangeWhatTheNextReadReports) {
    // ASSERT on the writes, because the reads below prove nothing if one of them was refused.
    ASSERT_EQ(User(1201, {{"Password", "Abcdefghijk1!"}}).result, Ok());
    ASSERT_EQ(User(1203, {{"IsRequired", false}}).result, Ok());
    ASSERT_EQ(User(1204, {{"Url", "https://x.example.test"}}).result, Ok());
    // Read 1206 reports only that a fixed password is set, not the password itself.
    EXPECT_EQ(User(1206).beforeCompletion[0].response, "true");
    EXPECT_EQ(User(1207).beforeCompletion[0].response, "false");
    EXPECT_EQ(User(1205).beforeCompletion[0].response, "https://x.example.test");
    // A refused write leaves the value alone.
    ASSERT_EQ(User(1204, {{"Url", "http://nope"}}).result, Refused("CONFIGURATION_IS_NOT_VALID"));
    EXPECT_EQ(User(1205).beforeCompletion[0].response, "https://x.example.test");
}

TEST_F(AgentAnswers, OneTimePasswordSwitchIsPushedToTheUserHubOnlyWhenItChanges) {
    const Answer on = User(1202, {{"Enabled", true}});
    ASSERT_EQ(on.toHubs.size(), 1u);
    EXPECT_EQ(on.toHubs[0].first, Hub::User);
    EXPECT_EQ(on.toHubs[0].second.typeCode, 1202);
    EXPECT_EQ(on.toHubs[0].second.response, "true");
    // The switch is already on, so this write changes nothing and must not notify the hub again.
    EXPECT_TRUE(User(1202, {{"Enabled", true}}).toHubs.empty());
    // With the switch on, every read gives a fresh one-time password.
    const auto first = User(1200).beforeCompletion[0].response;
    // auto copies the string, which matters because the Answer it comes from is a temporary that
    // is gone at the end of the statement.
    const auto second = User(1200).beforeCompletion[0].response;
    EXPECT_EQ(first.size(), 8u);
    EXPECT_NE(first, second);
}

TEST_F(AgentAnswers, GroupCodeBringsAWorkstationWithoutGroupOnline) {
    // From this state an accepted code has two effects: the code is stored, and the state moves to
    // 1, which is pushed as type 1100.
    agent.Values().state = workstationstate::kNoSupportGroup;
    const Answer answer = User(1301, {{"Code", "G7"}});
    ASSERT_EQ(answer.toHubs.size(), 1u);
    EXPECT_EQ(answer.toHubs[0].second.typeCode, 1100);
    EXPECT_EQ(answer.toHubs[0].second.response, "1");
    EXPECT_EQ(agent.Values().groupCode, "G7");
}

TEST_F(AgentAnswers, MalformedEnvelopesAndUnknownMethodsAreRefused) {
    // A type code given as text is refused, although its digits name an existing code.
    EXPECT_EQ(
        agent.Invoke(Hub::User, "ProcessRequest", json::array({{{"TypeCode", "1200"}, {"Request", "{}"}}}))
            .result,
        Refused("COMMAND_NOT_FOUND"));
    // Here the envelope is well formed but the text inside Request is not JSON; the refusal is the
    // same.
    EXPECT_EQ(agent.Invoke(Hub::User, "ProcessRequest", json::array({{{"TypeCode", 1200}, {"Request", "{"}}}))
                  .result,
              Refused("COMMAND_NOT_FOUND"));
    // A wrong number of arguments fails the invocation itself, so error is set and result stays
    // empty.
    const Answer twoArguments = agent.Invoke(Hub::User, "ProcessRequest", json::array({1, 2}));
    EXPECT_FALSE(twoArguments.result);
    EXPECT_EQ(twoArguments.error, "Failed to invoke 'ProcessRequest' due to an error on the server.");
    // Each hub has its own methods: SendResponse fails on the user hub, ProcessRequest on the
    // authorization hub.
    EXPECT_TRUE(agent.Invoke(Hub::User, "SendResponse", json::array({json::object()})).error);
    EXPECT_TRUE(agent.Invoke(Hub::Authorization, "ProcessRequest", Envelope(1200, json::object())).error);
    // Type codes of one hub mean nothing on another.
    EXPECT_EQ(Chat(1700).result, Refused("COMMAND_NOT_FOUND"));
    EXPECT_EQ(User(300).result, Refused("COMMAND_NOT_FOUND"));
}

TEST_F(AgentAnswers, ConfirmationAnswersAreKeptInOrder) {
    const json first{{"Identifier", "s1"}, {"IsConfirmed", true}};
    const json second{{"AcceptedUpdate", false}};
    // Answers from different hubs go into one list, unchanged and in order of arrival, whatever
    // fields they carry.
    EXPECT_EQ(agent.Invoke(Hub::Authorization, "SendResponse", json::array({first})).result, Ok());
    EXPECT_EQ(agent.Invoke(Hub::Updates, "SendResponse", json::array({second})).result, Ok());
    EXPECT_EQ(agent.ConfirmationAnswers(), (std::vector<json>{first, second}));
}

TEST_F(AgentAnswers, SpecialistSearchListsMatchingNamesSortedAfterTheCompletion) {
    // The search ignores case: the second name expected below contains only a small a. The list
    // goes out as type 400, not under the request's 300, and its response is JSON text that has to
    // be parsed again.
    const Answer answer = Chat(300, {{"ColumnOrder", "name"}, {"PageSize", 2}, {"Search", "A"}});
    EXPECT_EQ(answer.result, Ok());
    EXPECT_TRUE(answer.beforeCompletion.empty());
    ASSERT_EQ(answer.afterCompletion.size(), 1u);
    EXPECT_EQ(answer.afterCompletion[0].typeCode, 400);
    const json list = json::parse(answer.afterCompletion[0].response);
    ASSERT_EQ(list["content"].size(), 2u);
    EXPECT_EQ(list["content"][0], (json{{"Name", "Ana Lima"}, {"TenantId", 1}, {"UserName", "alima"}}));
    EXPECT_EQ(list["content"][1]["Name"], "Bruno Costa");

    const json none = json::parse(
        Chat(300, {{"ColumnOrder", "name"}, {"PageSize", 20}, {"Search", "zz"}}).afterCompletion[0].response);
    // No match gives an empty array, not null.
    EXPECT_EQ(none["content"], json::array());
}

TEST_F(AgentAnswers, SpecialistsReplyLaterAndUnknownOrOfflineOnesAreDisconnected) {
    agent.SetSpecialistReplyDelay(std::chrono::milliseconds(40));
    const Answer sent =
        Chat(200, {{"Message", "Olá"}, {"Tenant", "3"}, {"UserId", "aperez"}, {"UserName", "Der Irada"}});
    EXPECT_EQ(sent.result, Ok());
    // The agent does not wait itself. It returns the reply paired with the configured delay and
    // leaves the sending to the caller, so this test needs no sleep.
    ASSERT_EQ(sent.later.size(), 1u);
    EXPECT_EQ(sent.later[0].first, std::chrono::milliseconds(40));
    EXPECT_EQ(sent.later[0].second.typeCode, 100);
    EXPECT_EQ(
        json::parse(sent.later[0].second.response),
        (json{{"Message", "Re: Olá"}, {"Tenant", "3"}, {"UserId", "aperez"}, {"UserName", "Der Irada"}}));

    // The refusal gives no reason: the same key answers both recipients tried here.
    EXPECT_EQ(Chat(200, {{"Message", "x"}, {"Tenant", "1"}, {"UserId", "nobody"}, {"UserName", ""}}).result,
              Refused("DISCONNECTED"));
    EXPECT_EQ(Chat(200, {{"Message", "x"}, {"Tenant", "4"}, {"UserId", "fneri"}, {"UserName", ""}}).result,
              Refused("DISCONNECTED"));
}

}  // namespace
}  // namespace tavero::orv::agentsim
