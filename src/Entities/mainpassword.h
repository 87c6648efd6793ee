#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Entities/result.h"

namespace tavero::orv::entities {

// The fixed access password (request 1201).
class MainPassword {
public:
    explicit MainPassword(std::string password);

    std::string getPassword() const { return password_; }

    // The password policy. Counts bytes of the UTF-8 form and classifies single bytes; the first
    // failing rule's translation key is the message. Never throws.
    Result isValid() const;

    // {"Password": <password>}; the sender makes the compact text.
    nlohmann::json serialize() const;

private:
    std::string password_;
};

}  // namespace tavero::orv::entities
