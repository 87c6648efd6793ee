// The host-URL rule (request 1204), on any bytes the user types.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "Entities/urlconfiguration.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::url {

using tavero::orv::entities::UrlConfiguration;

namespace {

bool StartsWithScheme(const std::string& text) {
    std::string head = text.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const UrlConfiguration url(text);
    ORV_FUZZ_CHECK(url.getUrl() == text);

    const auto verdict = url.isValid();
    if (verdict.success) {
        ORV_FUZZ_CHECK(verdict.message.empty());
        ORV_FUZZ_CHECK(text.size() >= 6 && text.size() <= 128);
        ORV_FUZZ_CHECK(StartsWithScheme(text));
        // No white space anywhere: it would end the URL in every place it could stand.
        ORV_FUZZ_CHECK(
            std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }));
    } else {
        ORV_FUZZ_CHECK(verdict.message == "EMPTY_CONFIGURATION" ||
                       verdict.message == "URL_LENGTH_NOT_VALID" ||
                       verdict.message == "CONFIGURATION_IS_NOT_VALID");
        // The equality works both ways: empty text must give this message, and other text must
        // not.
        ORV_FUZZ_CHECK((verdict.message == "EMPTY_CONFIGURATION") == text.empty());
    }

    const nlohmann::json body = url.serialize();
    try {
        // The strict handler throws type_error on bytes that are not UTF-8, so reaching the next
        // line must mean valid text and landing in the catch must mean invalid text.
        const std::string compact = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        ORV_FUZZ_CHECK(orv_fuzz::IsUtf8(text));
        ORV_FUZZ_CHECK(nlohmann::json::parse(compact).at("Url") == text);
    } catch (const nlohmann::json::type_error&) {
        ORV_FUZZ_CHECK(!orv_fuzz::IsUtf8(text));
    }
    return 0;
}

}  // namespace orv_fuzz::url
