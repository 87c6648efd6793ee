// The password policy of the fixed access password (request 1201), on any bytes the user types.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "Entities/mainpassword.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::password {

using tavero::orv::entities::MainPassword;

// Takes the raw input as a password and checks MainPassword in three steps: it holds the text
// unchanged, its verdict fits the rules restated here, and its request body survives a round trip
// through JSON exactly when the text is UTF-8.
int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const MainPassword password(text);
    ORV_FUZZ_CHECK(password.getPassword() == text);

    const auto verdict = password.isValid();
    // A refusal has to name one of these keys, so an empty or unknown message breaks the property.
    static const std::set<std::string> kKeys{
        "PasswordEmpty",       "PasswordLength",           "PasswordCapitalLetter", "PasswordLowerLetter",
        "PasswordDigitNumber", "PasswordSpecialCharacter", "PasswordNotSpaceAround"};
    if (verdict.success) {
        const auto has = [&](auto predicate) { return std::any_of(text.begin(), text.end(), predicate); };
        ORV_FUZZ_CHECK(verdict.message.empty());
        // Length is counted in bytes, so six two-byte characters make 12. This check also ensures
        // that front() and back() below have a character to read.
        ORV_FUZZ_CHECK(text.size() >= 12 && text.size() <= 50);
        // The predicates take unsigned char because the ctype functions are undefined for negative
        // char values.
        ORV_FUZZ_CHECK(has([](unsigned char c) { return std::isupper(c) != 0; }));
        ORV_FUZZ_CHECK(has([](unsigned char c) { return std::islower(c) != 0; }));
        ORV_FUZZ_CHECK(has([](unsigned char c) { return c >= '0' && c <= '9'; }));
        // Whatever is not alphanumeric counts as special, even a space inside the text.
        ORV_FUZZ_CHECK(has([](unsigned char c) { return std::isalnum(c) == 0; }));
        ORV_FUZZ_CHECK(std::isspace(static_cast<unsigned char>(text.front())) == 0);
        ORV_FUZZ_CHECK(std::isspace(static_cast<unsigned char>(text.back())) == 0);
    } else {
        ORV_FUZZ_CHECK(kKeys.count(verdict.message) == 1);
    }

    // The request body: bytes that are not UTF-8 fail at the compact text rather than being changed.
    const nlohmann::json body = password.serialize();
    // Both outcomes are checked against IsUtf8: a lone 0xFF byte must make dump throw, while plain
    // ASCII must print and parse back equal.
    try {
        const std::string compact = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        ORV_FUZZ_CHECK(orv_fuzz::IsUtf8(text));
        ORV_FUZZ_CHECK(nlohmann::json::parse(compact).at("Password") == text);
    } catch (const nlohmann::json::type_error&) {
        ORV_FUZZ_CHECK(!orv_fuzz::IsUtf8(text));
    }
    return 0;
}

}  // namespace orv_fuzz::password
