#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Entities/result.h"

namespace tavero::orv::entities {

// The host URL of the support service (request 1204).
class UrlConfiguration {
public:
    explicit UrlConfiguration(std::string url);

    std::string getUrl() const { return url_; }

    // The host-URL rule: length in bytes, then the whole text against the URL pattern, any letter
    // case. Never throws.
    Result isValid() const;

    // {"Url": <url>}; the sender makes the compact text.
    nlohmann::json serialize() const;

private:
    std::string url_;
};

}  // namespace tavero::orv::entities
