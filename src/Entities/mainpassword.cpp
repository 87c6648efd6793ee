#include "Entities/mainpassword.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tavero::orv::entities {

namespace {

constexpr std::size_t kMinimumLength = 12;
constexpr std::size_t kMaximumLength = 50;

// Bytes go through the C classification functions so that bytes of non-ASCII characters are
// classified by the current locale (in the POSIX locale they are special characters).
bool IsUpper(char byte) {
    return std::isupper(static_cast<unsigned char>(byte)) != 0;
}
bool IsLower(char byte) {
    return std::islower(static_cast<unsigned char>(byte)) != 0;
}
bool IsLetterOrDigit(char byte) {
    return std::isalnum(static_cast<unsigned char>(byte)) != 0;
}
bool IsSpace(char byte) {
    return std::isspace(static_cast<unsigned char>(byte)) != 0;
}
// Only ASCII digits count, whatever the locale says.
bool IsDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

MainPassword::MainPassword(std::string password) : password_(std::move(password)) {}

Result MainPassword::isValid() const {
    if (password_.empty()) {
        return Result::Failure("PasswordEmpty");
    }
    if (password_.size() < kMinimumLength || password_.size() > kMaximumLength) {
        return Result::Failure("PasswordLength");
    }
    if (std::none_of(password_.begin(), password_.end(), IsUpper)) {
        return Result::Failure("PasswordCapitalLetter");
    }
    if (std::none_of(password_.begin(), password_.end(), IsLower)) {
        return Result::Failure("PasswordLowerLetter");
    }
    if (std::none_of(password_.begin(), password_.end(), IsDigit)) {
        return Result::Failure("PasswordDigitNumber");
    }
    if (std::all_of(password_.begin(), password_.end(), IsLetterOrDigit)) {
        return Result::Failure("PasswordSpecialCharacter");
    }
    if (IsSpace(password_.front()) || IsSpace(password_.back())) {
        return Result::Failure("PasswordNotSpaceAround");
    }
    return Result{true, {}};
}

nlohmann::json MainPassword::serialize() const {
    return nlohmann::json::object({{"Password", password_}});
}

}  // namespace tavero::orv::entities
