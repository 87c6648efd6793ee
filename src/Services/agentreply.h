#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Entities/result.h"

namespace tavero::orv::services {

// What one request to the agent came to: exactly one of a completion (success) or a failure.
// A completion that carries "error" is a failure (AgentError) with the agent's text.
class AgentReply {
public:
    // Decodes `completion` as a Result when `kind` says the catalogue reads the answer that way.
    static AgentReply FromCompletion(nlohmann::json completion,
                                     std::optional<communication::AnswerKind> kind);
    static AgentReply FromFailure(communication::RequestFailure reason, std::string text);

    // A completion arrived and had no "error".
    bool succeeded() const { return !failure_.has_value(); }
    // Set exactly when !succeeded().
    std::optional<communication::RequestFailure> failure() const { return failure_; }
    // The failure's fixed text, or the agent's "error" text (at most 4 KB); empty on success.
    const std::string& errorText() const { return errorText_; }
    // The completion record; null on failure.
    const nlohmann::json& completion() const { return completion_; }
    // Decoded when the catalogue reads the answer as Result and the completion arrived.
    const std::optional<entities::Result>& result() const { return result_; }
    // The agent connection the request was sent on (AgentSession::connectionId); 0: none.
    std::uint64_t connectionId() const { return connectionId_; }
    void setConnectionId(std::uint64_t id) { connectionId_ = id; }

private:
    nlohmann::json completion_;
    std::optional<communication::RequestFailure> failure_;
    std::string errorText_;
    std::optional<entities::Result> result_;
    std::uint64_t connectionId_ = 0;
};

}  // namespace tavero::orv::services
