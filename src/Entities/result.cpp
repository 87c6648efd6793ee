/*
 * Makes outcomes from two sources: a local check's message key, or an agent's answer, where
 * whatever is missing or mistyped leaves the default failure standing.
 */
#include "Entities/result.h"

#include <utility>

namespace tavero::orv::entities {

Result Result::Failure(std::string key) {
    return Result{false, std::move(key)};
}

Result Result::FromAnswer(const nlohmann::json& answer) {
    Result result;
    if (!answer.is_object()) {
        return result;
    }
    const auto found = answer.find("result");
    if (found == answer.end() || !found->is_object()) {
        return result;
    }
    // Only a JSON boolean counts: 1 or "true" leaves success at false.
    if (const auto success = found->find("success"); success != found->end() && success->is_boolean()) {
        result.success = success->get<bool>();
    }
    if (const auto message = found->find("message"); message != found->end() && message->is_string()) {
        result.message = message->get<std::string>();
    }
    return result;
}

}  // namespace tavero::orv::entities
