#pragma once

#include <nlohmann/json.hpp>

namespace tavero::orv::entities {

// Whether the agent offers a random one-time password (request 1202).
class OneTimePasswordEnabled {
public:
    explicit OneTimePasswordEnabled(bool enabled);

    bool isEnabled() const { return enabled_; }

    // {"Enabled": true|false} as a JSON boolean.
    nlohmann::json serialize() const;

private:
    bool enabled_;
};

}  // namespace tavero::orv::entities
