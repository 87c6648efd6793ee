/*
 * Turns a request's outcome into a reply: a completion object carrying "error" is diverted to the
 * failure path, any other is kept and, for one answer kind, also decoded.
 */
#include "Services/agentreply.h"

#include <utility>

#include "Communication/websocketrequestmanager.h"

namespace tavero::orv::services {

namespace communication = tavero::orv::communication;
using communication::WebSocketRequestManager;

AgentReply AgentReply::FromCompletion(nlohmann::json completion,
                                      std::optional<communication::AnswerKind> kind) {
    if (completion.is_object() && completion.contains("error")) {
        return FromFailure(communication::RequestFailure::AgentError,
                           WebSocketRequestManager::AgentErrorText(completion));
    }
    AgentReply reply;
    // An empty `kind` compares unequal, so such a reply has no result; decoding must precede the
    // move that empties `completion`.
    if (kind == communication::AnswerKind::Result) {
        reply.result_ = entities::Result::FromAnswer(completion);
    }
    reply.completion_ = std::move(completion);
    return reply;
}

AgentReply AgentReply::FromFailure(communication::RequestFailure reason, std::string text) {
    AgentReply reply;
    reply.failure_ = reason;
    if (reason == communication::RequestFailure::AgentError) {
        // Cut as the manager cuts it, whoever built the failure.
        text = WebSocketRequestManager::AgentErrorText(nlohmann::json{{"error", std::move(text)}});
    } else if (text.empty()) {
        // Only an empty text gets the fixed one; a caller's own wording is kept.
        text = WebSocketRequestManager::FailureText(reason);
    }
    reply.errorText_ = std::move(text);
    return reply;
}

}  // namespace tavero::orv::services
