#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::communication {

// The envelope every "ProcessRequest" invocation carries: {"Request": "<text>", "TypeCode": n}.
// The request text is itself compact JSON ("{}" for a request without a body).
struct AgentRequest {
    int typeCode = 0;
    std::string request = "{}";
};

void to_json(nlohmann::json& envelope, const AgentRequest& request);

// Shorthand for the envelope of a request without a body.
nlohmann::json MakeEnvelope(int typeCode, std::string requestText = "{}");

// Whether the request goes out as one record a hub server accepts (WebSocketClient's limit): the
// envelope inside the "ProcessRequest" invocation, each level escaping the one inside it. Throws
// nlohmann::json's errors for a text that is not UTF-8, which cannot be sent at all.
bool RequestFitsOneRecord(int typeCode, std::string requestText);

// The hub method that takes the envelope, and the one the confirmation windows answer through.
inline constexpr const char* kProcessRequestTarget = "ProcessRequest";
inline constexpr const char* kSendResponseTarget = "SendResponse";

}  // namespace tavero::orv::communication
