#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::entities {

// The support group code (request 1301). Shares the "Code" key with ConfigurationCode; only the
// request's TypeCode tells them apart.
class GroupConfiguration {
public:
    explicit GroupConfiguration(std::string code);

    std::string getCode() const { return code_; }

    // {"Code": <code>}; the sender makes the compact text.
    nlohmann::json serialize() const;

private:
    std::string code_;
};

}  // namespace tavero::orv::entities
