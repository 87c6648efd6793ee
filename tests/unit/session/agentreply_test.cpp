// What one request came to, as a window reads it.
#include "Services/agentreply.h"

#include <gtest/gtest.h>

#include <string>

#include "Communication/websocketrequestmanager.h"
#include "Entities/result.h"

namespace {

using nlohmann::json;
using tavero::orv::communication::AnswerKind;
using tavero::orv::communication::RequestFailure;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::entities::Result;
using tavero::orv::services::AgentReply;

// One row holds raw answer text, parsed by the test itself, and the two values the Result must
// then carry. The text must be valid JSON, since json::parse throws on anything else before
// FromAnswer is reached.
struct ResultCase {
    const char* answer;
    bool success;
    const char* message;
};

class ResultFromAnswerTest : public testing::TestWithParam<ResultCase> {};

// Each member falls back on its own when its type is wrong: a success of "true" as a string reads
// as false, while a message of 7 is replaced by empty text and leaves success at true.
TEST_P(ResultFromAnswerTest, ReadsOnlyWellTypedMembers) {
    const auto& c = GetParam();
    const Result result = Result::FromAnswer(json::parse(c.answer));
    EXPECT_EQ(result.success, c.success) << c.answer;
    EXPECT_EQ(result.message, c.message) << c.answer;
}

// The last rows have no result object at all: an error completion, a string result, an array and a
// bare null. They must give false with empty text and not throw.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResultFromAnswerTest,
    testing::Values(ResultCase{R"({"type":3,"invocationId":"0","result":{"success":true,"message":""}})",
                               true, ""},
                    ResultCase{R"({"type":3,"invocationId":"0","result":{"success":true}})", true, ""},
                    ResultCase{R"({"type":3,"invocationId":"0","result":{"success":"true"}})", false, ""},
                    ResultCase{R"({"type":3,"result":{"success":false,"message":"PasswordLength"}})", false,
                               "PasswordLength"},
                    ResultCase{R"({"type":3,"result":{"success":true,"message":7}})", true, ""},
                    ResultCase{R"({"type":3,"invocationId":"0","error":"boom"})", false, ""},
                    ResultCase{R"({"type":3,"result":"ok"})", false, ""}, ResultCase{R"([1,2])", false, ""},
                    ResultCase{R"(null)", false, ""}));

TEST(AgentReplyTest, CompletionIsReadAsTheCatalogueSays) {
    const json refused =
        json::parse(R"({"type":3,"invocationId":"0","result":{"success":false,"message":"K"}})");
    const AgentReply asResult = AgentReply::FromCompletion(refused, AnswerKind::Result);
    EXPECT_TRUE(asResult.succeeded());  // the agent answered; its verdict is the result's
    EXPECT_FALSE(asResult.failure());
    ASSERT_TRUE(asResult.result());
    EXPECT_FALSE(asResult.result()->success);
    EXPECT_EQ(asResult.result()->message, "K");
    EXPECT_EQ(asResult.completion(), refused);

    // The same completion is read with the other kinds and with no kind at all. The result object
    // inside it must then be left unread, so result() stays empty although the reply still counts
    // as succeeded.
    for (const auto kind : {std::optional(AnswerKind::Awaited), std::optional(AnswerKind::NotAwaited),
                            std::optional<AnswerKind>()}) {
        const AgentReply plain = AgentReply::FromCompletion(refused, kind);
        EXPECT_TRUE(plain.succeeded());
        EXPECT_FALSE(plain.result());
    }
}

TEST(AgentReplyTest, ErrorCompletionIsAFailureWithTheAgentsBoundedText) {
    // The 10000 bytes here and the 5000 below must both exceed kMaxAgentErrorBytes, otherwise
    // nothing is cut and the comparisons with the limit fail.
    const json completion{{"type", 3}, {"invocationId", "0"}, {"error", std::string(10000, 'e')}};
    const AgentReply reply = AgentReply::FromCompletion(completion, AnswerKind::Result);
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.failure(), RequestFailure::AgentError);
    EXPECT_EQ(reply.errorText(), std::string(WebSocketRequestManager::kMaxAgentErrorBytes, 'e'));
    // A failed reply gives up the completion it was made from, so callers get the error through
    // failure() and errorText() only.
    EXPECT_TRUE(reply.completion().is_null());
    EXPECT_FALSE(reply.result());

    // The limit also holds for text handed straight to FromFailure, without a completion.
    const AgentReply built = AgentReply::FromFailure(RequestFailure::AgentError, std::string(5000, 'f'));
    EXPECT_EQ(built.errorText().size(), WebSocketRequestManager::kMaxAgentErrorBytes);
}

TEST(AgentReplyTest, FailureWithoutTextTakesTheFixedOne) {
    // Empty text selects the fixed wording that belongs to the failure, here kTimeoutError, and
    // the connection id stays 0 because FromFailure is given none.
    const AgentReply reply = AgentReply::FromFailure(RequestFailure::Timeout, "");
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.errorText(), WebSocketRequestManager::kTimeoutError);
    EXPECT_EQ(reply.connectionId(), 0U);
}

}  // namespace
