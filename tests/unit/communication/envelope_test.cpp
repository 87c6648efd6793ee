/*
 * Pins down the JSON exchanged with the agent from both ends, with no connection involved.
 * Outgoing, a type code and a body become an envelope whose body is itself JSON text. Incoming, a
 * table of push messages is parsed and reduced to a type code and a response, with 0 and an empty
 * string wherever a value can't be used. The remaining tests fix the hub paths and what a response
 * may show in a log.
 */
#include <gtest/gtest.h>

#include "Communication/agentrequest.h"
#include "Communication/genericresponse.h"
#include "Communication/hubtype.h"

using nlohmann::json;
using tavero::orv::communication::AgentRequest;
using tavero::orv::communication::GenericResponse;
using tavero::orv::communication::HubType;
using tavero::orv::communication::HubUrlPath;
using tavero::orv::communication::MakeEnvelope;

TEST(AgentRequestTest, SerialisesCompactlyInKeyOrderWithTheBodyAsString) {
    EXPECT_EQ(json(AgentRequest{1200, "{}"}).dump(), R"({"Request":"{}","TypeCode":1200})");
    // Without a body argument the envelope still carries an empty object as text, so Request is
    // never missing or null.
    EXPECT_EQ(MakeEnvelope(1500).dump(), R"({"Request":"{}","TypeCode":1500})");
    // The body is text inside JSON, so its quotes are escaped once more; a nested object here
    // would change the wire format.
    EXPECT_EQ(MakeEnvelope(1301, R"({"Code":"ABC"})").dump(),
              R"({"Request":"{\"Code\":\"ABC\"}","TypeCode":1301})");
    EXPECT_TRUE(MakeEnvelope(1200)["Request"].is_string());
}

struct PushCase {
    const char* message;
    int typeCode;
    const char* response;
};

class GenericResponseTest : public testing::TestWithParam<PushCase> {};

// The message is streamed into each check because a failing row is otherwise named only by its
// index.
TEST_P(GenericResponseTest, ReadsTheFirstArgument) {
    const auto& c = GetParam();
    const GenericResponse generic = GenericResponse::FromMessage(json::parse(c.message));
    EXPECT_EQ(generic.typeCode, c.typeCode) << c.message;
    EXPECT_EQ(generic.response, c.response) << c.message;
}

// The two fields fall back independently: a missing or out-of-range typeCode gives 0 but keeps a
// string response such as "r", while 1205.9 is cut to 1205. Only the first argument counts, so the
// 5 in the second is ignored. The int limits themselves must pass; the lowest is written
// -2147483647 - 1 because 2147483648 doesn't fit an int.
INSTANTIATE_TEST_SUITE_P(
    Pushes, GenericResponseTest,
    testing::Values(
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":1100,"response":"1"}]})", 1100, "1"},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":1205.9,"response":"{}"}]})", 1205, "{}"},
        PushCase{R"({"type":1,"target":"x","arguments":[]})", 0, ""},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":"1205"}]})", 0, ""},
        PushCase{R"({"type":1,"target":"x","arguments":[{"response":"r"},{"typeCode":5}]})", 0, "r"},
        PushCase{R"({"type":1,"target":"x","arguments":["text"]})", 0, ""},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":1e300,"response":5}]})", 0, ""},
        // Integers beyond an int name no message (2^32 + 1200 must not pass for the one-time password).
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":4294968496,"response":"p"}]})", 0, "p"},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":214748347483647,"response":""}]})", 0,
                 ""},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":-4294967196,"response":""}]})", 0, ""},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":2147483647,"response":""}]})", 2147483647,
                 ""},
        PushCase{R"({"type":1,"target":"x","arguments":[{"typeCode":-2147483648,"response":""}]})",
                 -2147483647 - 1, ""},
        PushCase{R"({"type":1,"arguments":{"typeCode":1}})", 0, ""}, PushCase{R"("plain")", 0, ""}));

TEST(HubTypeTest, PathsFollowTheHubWord) {
    EXPECT_EQ(HubUrlPath(HubType::User), "/userHub");
    EXPECT_EQ(HubUrlPath(HubType::Authorization), "/authorizationHub");
    EXPECT_EQ(HubUrlPath(HubType::Chat), "/chatHub");
    EXPECT_EQ(HubUrlPath(HubType::Updates), "/updatesHub");
    // A value outside the four hubs above still yields a path instead of throwing.
    EXPECT_EQ(HubUrlPath(static_cast<HubType>(9)), "/UnknownHub");
}

TEST(GenericResponseTest, LoggableResponseHidesOnlyTheOneTimePassword) {
    // The type code decides, not the text: "S3cret!" leaves just its length, 7, and an empty one
    // is still masked.
    EXPECT_EQ((GenericResponse{1200, "S3cret!"}).loggableResponse(), "<7 bytes hidden>");
    EXPECT_EQ((GenericResponse{1200, ""}).loggableResponse(), "<0 bytes hidden>");
    EXPECT_EQ((GenericResponse{1700, "4.2.0"}).loggableResponse(), "4.2.0");
    EXPECT_EQ((GenericResponse{1205, "https://example.test"}).loggableResponse(), "https://example.test");
}
