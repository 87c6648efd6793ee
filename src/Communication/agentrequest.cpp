/*
 * Builds the JSON envelope of a request and measures it in the form in which it is sent.
 */
#include "Communication/agentrequest.h"

#include "Communication/websocketclient.h"

namespace tavero::orv::communication {

void to_json(nlohmann::json& envelope, const AgentRequest& request) {
    envelope = nlohmann::json::object();
    envelope["TypeCode"] = request.typeCode;
    envelope["Request"] = request.request;
}

nlohmann::json MakeEnvelope(int typeCode, std::string requestText) {
    return nlohmann::json(AgentRequest{typeCode, std::move(requestText)});
}

bool RequestFitsOneRecord(int typeCode, std::string requestText) {
    const nlohmann::json envelope = MakeEnvelope(typeCode, std::move(requestText));
    // The finished record is measured because escaping grows the text: one quote in the request
    // becomes two characters in the envelope and four in the invocation.
    return WebSocketClient::FormatInvocation(envelope.dump(), kProcessRequestTarget).size() <=
           WebSocketClient::kMaxSentRecordBytes;
}

}  // namespace tavero::orv::communication
