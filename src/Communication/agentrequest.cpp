#include "Communication/agentrequest.h"

namespace tavero::orv::communication {

void to_json(nlohmann::json& envelope, const AgentRequest& request) {
    envelope = nlohmann::json::object();
    envelope["TypeCode"] = request.typeCode;
    envelope["Request"] = request.request;
}

nlohmann::json MakeEnvelope(int typeCode, std::string requestText) {
    return nlohmann::json(AgentRequest{typeCode, std::move(requestText)});
}

}  // namespace tavero::orv::communication
