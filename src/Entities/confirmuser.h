#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::entities {

// The user's answer to a support-session request; repeats the request's identifier.
class ConfirmUser {
public:
    ConfirmUser(std::string identifier, bool isConfirmed);

    std::string getIdentifier() const { return identifier_; }
    bool getIsConfirmed() const { return isConfirmed_; }

    // {"Identifier": <identifier>, "IsConfirmed": true|false}
    nlohmann::json serialize() const;

private:
    std::string identifier_;
    bool isConfirmed_;
};

}  // namespace tavero::orv::entities
