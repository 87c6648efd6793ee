/*
 * Carries one flag, taken at construction, into a JSON object with the single key "IsRequired".
 */
#include "Entities/requiresconfirmation.h"

namespace tavero::orv::entities {

RequiresConfirmation::RequiresConfirmation(bool isRequired) : isRequired_(isRequired) {}

nlohmann::json RequiresConfirmation::serialize() const {
    return nlohmann::json::object({{"IsRequired", isRequired_}});
}

}  // namespace tavero::orv::entities
