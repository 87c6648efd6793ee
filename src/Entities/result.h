#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavero::orv::entities {

// Outcome of an awaited agent request, and of the local checks of configuration records.
// On failure `message` holds a translation key (context "QObject").
struct Result {
    bool success = false;
    std::string message;

    // A failure with the message key `key`.
    static Result Failure(std::string key);

    // Reads the "result" object of a completion record; missing or mistyped members keep the
    // defaults (failure, empty message). Never throws.
    static Result FromAnswer(const nlohmann::json& answer);
};

}  // namespace tavero::orv::entities
