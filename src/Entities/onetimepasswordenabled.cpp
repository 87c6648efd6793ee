/*
 * Carries one flag, taken at construction, into a JSON object with the single key "Enabled".
 */
#include "Entities/onetimepasswordenabled.h"

namespace tavero::orv::entities {

OneTimePasswordEnabled::OneTimePasswordEnabled(bool enabled) : enabled_(enabled) {}

nlohmann::json OneTimePasswordEnabled::serialize() const {
    return nlohmann::json::object({{"Enabled", enabled_}});
}

}  // namespace tavero::orv::entities
