/*
 * Checks MainPassword::isValid by pairing each password with the one message key it must report.
 * When several rules are broken only one key comes back, so some cases break two rules on purpose
 * to fix which is reported first. Lengths and character classes are judged by bytes, which the
 * non-ASCII cases make visible.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "Entities/mainpassword.h"

using tavero::orv::entities::MainPassword;

namespace {

struct PasswordCase {
    const char* name;
    std::string password;
    const char* expectedKey;  // empty: valid
};

std::ostream& operator<<(std::ostream& out, const PasswordCase& c) {
    return out << c.name;
}

class PasswordPolicyTest : public testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordPolicyTest, ReportsTheFirstFailingRule) {
    const auto& c = GetParam();
    const auto result = MainPassword(c.password).isValid();
    // The expected key drives both checks: a valid password must report success and also leave the
    // message empty.
    EXPECT_EQ(result.success, std::string(c.expectedKey).empty());
    EXPECT_EQ(result.message, c.expectedKey);
}

// Ten letters, a digit and '!'. ElevenBytes below is the same text without the 'j', so length
// alone makes it fail.
const std::string kTwelveValid = "Abcdefghij1!";  // 12 bytes, passes every rule

// Accepted lengths run from 12 to 50 bytes. "Aa1!" supplies one character of each required class
// in 4 bytes, so 46 fillers reach 50 and pass, while 47 reach 51 and fail. A space inside the
// password serves as its special character, but white space at either end is refused. The literal
// in NonAsciiUpperDoesNotCount is split because the following "bcdef" would otherwise be read as
// more digits of the \x89 escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, PasswordPolicyTest,
    testing::Values(PasswordCase{"Empty", "", "PasswordEmpty"},
                    PasswordCase{"ElevenBytes", "Abcdefghi1!", "PasswordLength"},
                    PasswordCase{"TwelveBytes", kTwelveValid, ""},
                    PasswordCase{"FiftyBytes", "Aa1!" + std::string(46, 'x'), ""},
                    PasswordCase{"FiftyOneBytes", "Aa1!" + std::string(47, 'x'), "PasswordLength"},
                    PasswordCase{"ShortAndWeakReportsLengthOnly", "abc", "PasswordLength"},
                    PasswordCase{"NoUpperNoDigitReportsUpperOnly", "abcdefghijk!", "PasswordCapitalLetter"},
                    PasswordCase{"NoLower", "ABCDEFGHIJ1!", "PasswordLowerLetter"},
                    PasswordCase{"NoDigit", "Abcdefghijk!", "PasswordDigitNumber"},
                    PasswordCase{"OnlyLettersAndDigits", "Abcdefghijk1", "PasswordSpecialCharacter"},
                    PasswordCase{"InnerSpaceIsSpecial", "Abcdef ghij1", ""},
                    PasswordCase{"LeadingSpace", " Abcdefghij1", "PasswordNotSpaceAround"},
                    PasswordCase{"TrailingSpace", "Abcdefghij1 ", "PasswordNotSpaceAround"},
                    PasswordCase{"TrailingTab", "Abcdefghij1\t", "PasswordNotSpaceAround"},
                    PasswordCase{"TrailingLineFeed", "Abcdefghij1\n", "PasswordNotSpaceAround"},
                    PasswordCase{"LeadingCarriageReturn", "\rAbcdefghij1", "PasswordNotSpaceAround"},
                    PasswordCase{"TrailingVerticalTab", "Abcdefghij1\v", "PasswordNotSpaceAround"},
                    PasswordCase{"LeadingFormFeed", "\fAbcdefghij1", "PasswordNotSpaceAround"},
                    // Other control bytes are no white space: special characters like any other.
                    PasswordCase{"TrailingEscapeIsSpecial", "Abcdefghij1\x1B", ""},
                    // Six two-byte characters are twelve bytes: the length rule passes, the next one fails.
                    PasswordCase{"SixTwoByteCharacters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                                 "PasswordCapitalLetter"},
                    // Bytes of non-ASCII characters are special characters in the POSIX locale.
                    PasswordCase{"NonAsciiIsSpecial", "Abcdefghij1\xC3\xA9", ""},
                    // Upper-case letters outside ASCII do not count as upper case.
                    PasswordCase{"NonAsciiUpperDoesNotCount",
                                 "\xC3\x89"
                                 "bcdefghij1!",
                                 "PasswordCapitalLetter"},
                    // Superscript digits are not digits.
                    PasswordCase{"NonAsciiDigitDoesNotCount", "Abcdefghij!\xC2\xB2", "PasswordDigitNumber"}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

}  // namespace
