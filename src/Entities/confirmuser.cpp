/*
 * Pairs a request's identifier with the user's decision at construction and writes both into one
 * JSON object for the reply.
 */
#include "Entities/confirmuser.h"

#include <utility>

namespace tavero::orv::entities {

ConfirmUser::ConfirmUser(std::string identifier, bool isConfirmed)
    : identifier_(std::move(identifier)), isConfirmed_(isConfirmed) {}

nlohmann::json ConfirmUser::serialize() const {
    return nlohmann::json::object({{"Identifier", identifier_}, {"IsConfirmed", isConfirmed_}});
}

}  // namespace tavero::orv::entities
