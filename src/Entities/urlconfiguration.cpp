#include "Entities/urlconfiguration.h"

#include <regex>
#include <utility>

namespace tavero::orv::entities {

namespace {

constexpr std::size_t kShortestUrl = 6;
constexpr std::size_t kLongestUrl = 128;

// Scheme, host (dotted name, localhost or dotted quad), optional port, path, query and fragment.
constexpr const char* kUrlPattern =
    R"(^(https?):\/\/(([A-Za-z0-9-]+\.)+[A-Za-z]{2,63}|localhost|(\d{1,3}\.){3}\d{1,3})(:\d{1,5})?(\/[^\s?#]*)?(\?[^\s#]*)?(#[^\s]*)?$)";

// Built once: making the matcher costs far more than running it.
const std::regex& UrlPattern() {
    static const std::regex pattern(kUrlPattern, std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

}  // namespace

UrlConfiguration::UrlConfiguration(std::string url) : url_(std::move(url)) {}

Result UrlConfiguration::isValid() const {
    if (url_.empty()) {
        return Result::Failure("EMPTY_CONFIGURATION");
    }
    if (url_.size() < kShortestUrl || url_.size() > kLongestUrl) {
        return Result::Failure("URL_LENGTH_NOT_VALID");
    }
    // The length bound above keeps the backtracking matcher's work small.
    if (!std::regex_match(url_, UrlPattern())) {
        return Result::Failure("CONFIGURATION_IS_NOT_VALID");
    }
    return Result{true, {}};
}

nlohmann::json UrlConfiguration::serialize() const {
    return nlohmann::json::object({{"Url", url_}});
}

}  // namespace tavero::orv::entities
