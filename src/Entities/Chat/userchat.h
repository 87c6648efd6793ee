#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::entities::chat {

// One entry of the specialist list the agent sends.
struct UserChat {
    std::string name;  // display name
    std::int32_t tenantId = 0;
    std::string userName;  // user identifier
};

// Requires an object with "Name" (string), "TenantId" (number or boolean) and "UserName" (string);
// throws the JSON library's error otherwise. A fractional TenantId is truncated; a TenantId (whole
// or fractional) that does not fit an int throws instead of overflowing.
void from_json(const nlohmann::json& element, UserChat& entry);

}  // namespace tavero::orv::entities::chat
