#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::entities {

// The code that configures the whole workstation at once (request 1400).
class ConfigurationCode {
public:
    explicit ConfigurationCode(std::string code);

    std::string getCode() const { return code_; }

    // {"Code": <code>}; the sender makes the compact text.
    nlohmann::json serialize() const;

private:
    std::string code_;
};

}  // namespace tavero::orv::entities
