/*
 * Runs BuildInitials over a table of texts and compares each result with the expected two
 * characters. The first character comes from the first word and the second from the last, where
 * the rows treat a run of ASCII letters, digits and underscores as a word.
 */
#include "Views/Chat/buildinitials.h"

#include <gtest/gtest.h>

struct InitialsCase {
    const char* name;
    std::string text;
    std::string initials;
};

class BuildInitialsTest : public testing::TestWithParam<InitialsCase> {};

TEST_P(BuildInitialsTest, FirstAndLastAsciiWord) {
    EXPECT_EQ(BuildInitials(GetParam().text), GetParam().initials);
}

// A single word counts as both first and last, so MARIA gives MM, and a text without a word gives
// ##. In Anas-MacBook.local the words are Anas, MacBook and local, hence Al with no change of
// case.
INSTANTIATE_TEST_SUITE_P(
    Texts, BuildInitialsTest,
    testing::Values(InitialsCase{"TwoWords", "MARIA LOPEZ", "ML"},
                    InitialsCase{"ThreeWords", "ZAZ MARIA LOPEZ", "ZL"},
                    InitialsCase{"OneWord", "MARIA", "MM"}, InitialsCase{"Empty", "", "##"},
                    InitialsCase{"NoWordCharacters", "--", "##"},
                    // Each byte of É and Ñ splits a word: DGAR, U, EZ.
                    InitialsCase{"Accents",
                                 "\xC3\x89"
                                 "DGAR \xC3\x91U\xC3\x91"
                                 "EZ",
                                 "DE"},
                    InitialsCase{"HostNameKeepsCase", "Anas-MacBook.local", "Al"},
                    InitialsCase{"DigitsAndUnderscore", "_x 9lives", "_9"},
                    InitialsCase{"OnlyNonAscii", "\xC3\x89\xC3\x91", "##"},
                    // Names come from outside: a very long one is read in one
                    // pass, without recursion per character.
                    InitialsCase{"SixtyThousandLetters", std::string(60000, 'q'), "qq"},
                    InitialsCase{"ManyWords", "Ab" + std::string(200000, ' ') + "Zy", "AZ"}),
    [](const testing::TestParamInfo<InitialsCase>& info) { return info.param.name; });
