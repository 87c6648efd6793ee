/*
 * Two stateless checks run their rules in a fixed order and return at the first failure, so the
 * order decides which key a value breaking several rules gets. Later steps lean on earlier ones:
 * the password must be known to be non-empty before its first and last bytes are read, and the
 * length limit bounds the text given to the regex.
 */
#include "validation.h"

#include <algorithm>
#include <regex>

namespace tavero::orv::agentsim {
namespace {

// Byte classes of the classic "C" locale, whatever locale the process runs in: bytes of
// non-ASCII characters belong to none of them.
bool IsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsAlnum(unsigned char c) {
    return IsUpper(c) || IsLower(c) || IsDigit(c);
}
bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Predicate>
bool AnyByte(std::string_view text, Predicate predicate) {
    return std::any_of(text.begin(), text.end(),
                       [&](char c) { return predicate(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string CheckFixedPassword(std::string_view password) {
    if (password.empty()) {
        return "PasswordEmpty";
    }
    if (password.size() < 12 || password.size() > 50) {
        return "PasswordLength";
    }
    if (!AnyByte(password, IsUpper)) {
        return "PasswordCapitalLetter";
    }
    if (!AnyByte(password, IsLower)) {
        return "PasswordLowerLetter";
    }
    if (!AnyByte(password, IsDigit)) {
        return "PasswordDigitNumber";
    }
    // White space and bytes of non-ASCII characters count as special here. "Abcdefghij1 " (12
    // bytes) meets this rule through its trailing space, then fails the next one.
    if (!AnyByte(password, [](unsigned char c) { return !IsAlnum(c); })) {
        return "PasswordSpecialCharacter";
    }
    if (IsSpace(static_cast<unsigned char>(password.front())) ||
        IsSpace(static_cast<unsigned char>(password.back()))) {
        return "PasswordNotSpaceAround";
    }
    return {};
}

std::string CheckHostUrl(std::string_view url) {
    if (url.empty()) {
        return "EMPTY_CONFIGURATION";
    }
    if (url.size() < 6 || url.size() > 128) {
        return "URL_LENGTH_NOT_VALID";
    }
    // Static, so the pattern is compiled once, on the first call that gets this far.
    static const std::regex kPattern(
        R"(^(https?):\/\/(([A-Za-z0-9-]+\.)+[A-Za-z]{2,63}|localhost|(\d{1,3}\.){3}\d{1,3})(:\d{1,5})?(\/[^\s?#]*)?(\?[^\s#]*)?(#[^\s]*)?$)",
        std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_match(url.begin(), url.end(), kPattern)) {
        return "CONFIGURATION_IS_NOT_VALID";
    }
    return {};
}

}  // namespace tavero::orv::agentsim
