#pragma once

#include <nlohmann/json.hpp>

namespace tavero::orv::entities {

// The user's answer to an update offer: true installs it now.
class ConfirmUpdate {
public:
    explicit ConfirmUpdate(bool acceptedUpdate);

    bool getAcceptedUpdate() const { return acceptedUpdate_; }

    // {"AcceptedUpdate": true|false}
    nlohmann::json serialize() const;

private:
    bool acceptedUpdate_;
};

}  // namespace tavero::orv::entities
