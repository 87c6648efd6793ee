/*
 * Holds one code string, moved in at construction, and wraps it in a one-member JSON object.
 */
#include "Entities/configurationcode.h"

#include <utility>

namespace tavero::orv::entities {

ConfigurationCode::ConfigurationCode(std::string code) : code_(std::move(code)) {}

nlohmann::json ConfigurationCode::serialize() const {
    return nlohmann::json::object({{"Code", code_}});
}

}  // namespace tavero::orv::entities
