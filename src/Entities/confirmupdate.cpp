/*
 * Keeps the answer given at construction and writes it as a JSON boolean, not as text.
 */
#include "Entities/confirmupdate.h"

namespace tavero::orv::entities {

ConfirmUpdate::ConfirmUpdate(bool acceptedUpdate) : acceptedUpdate_(acceptedUpdate) {}

nlohmann::json ConfirmUpdate::serialize() const {
    return nlohmann::json::object({{"AcceptedUpdate", acceptedUpdate_}});
}

}  // namespace tavero::orv::entities
