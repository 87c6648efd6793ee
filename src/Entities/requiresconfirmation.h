#pragma once

#include <nlohmann/json.hpp>

namespace tavero::orv::entities {

// Whether every incoming support session needs the user's consent (request 1203).
class RequiresConfirmation {
public:
    explicit RequiresConfirmation(bool isRequired);

    bool getIsRequired() const { return isRequired_; }

    // {"IsRequired": true|false} as a JSON boolean.
    nlohmann::json serialize() const;

private:
    bool isRequired_;
};

}  // namespace tavero::orv::entities
