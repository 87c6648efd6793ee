#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::communication {

// A message the agent pushes on its own: the first argument of a SignalR invocation,
// {"typeCode": n, "response": "<text>"}.
struct GenericResponse {
    int typeCode = 0;
    std::string response;

    // Missing or mistyped members keep the defaults (type code 0, empty response). Never throws.
    static GenericResponse FromMessage(const nlohmann::json& message);
};

}  // namespace tavero::orv::communication
