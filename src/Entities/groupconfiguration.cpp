/*
 * Holds one group code, unchecked, and wraps it in a one-member JSON object for the sender.
 */
#include "Entities/groupconfiguration.h"

#include <utility>

namespace tavero::orv::entities {

GroupConfiguration::GroupConfiguration(std::string code) : code_(std::move(code)) {}

nlohmann::json GroupConfiguration::serialize() const {
    return nlohmann::json::object({{"Code", code_}});
}

}  // namespace tavero::orv::entities
