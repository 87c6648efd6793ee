// What one request came to, as a window reads it.
#include "Services/agentreply.h"

#include <gtest/gtest.h>

#include <string>

#include "Communication/websocketrequestmanager.h"

namespace {

using nlohmann::json;
using tavero::orv::communication::AnswerKind;
using tavero::orv::communication::RequestFailure;
using tavero::orv::communication::WebSocketRequestManager;
using tavero::orv::services::AgentReply;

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

    for (const auto kind : {std::optional(AnswerKind::Awaited), std::optional(AnswerKind::NotAwaited),
                            std::optional<AnswerKind>()}) {
        const AgentReply plain = AgentReply::FromCompletion(refused, kind);
        EXPECT_TRUE(plain.succeeded());
        EXPECT_FALSE(plain.result());
    }
}

TEST(AgentReplyTest, ErrorCompletionIsAFailureWithTheAgentsBoundedText) {
    const json completion{{"type", 3}, {"invocationId", "0"}, {"error", std::string(10000, 'e')}};
    const AgentReply reply = AgentReply::FromCompletion(completion, AnswerKind::Result);
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.failure(), RequestFailure::AgentError);
    EXPECT_EQ(reply.errorText(), std::string(WebSocketRequestManager::kMaxAgentErrorBytes, 'e'));
    EXPECT_TRUE(reply.completion().is_null());
    EXPECT_FALSE(reply.result());

    const AgentReply built = AgentReply::FromFailure(RequestFailure::AgentError, std::string(5000, 'f'));
    EXPECT_EQ(built.errorText().size(), WebSocketRequestManager::kMaxAgentErrorBytes);
}

TEST(AgentReplyTest, FailureWithoutTextTakesTheFixedOne) {
    const AgentReply reply = AgentReply::FromFailure(RequestFailure::Timeout, "");
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.errorText(), WebSocketRequestManager::kTimeoutError);
    EXPECT_EQ(reply.connectionId(), 0U);
}

}  // namespace
