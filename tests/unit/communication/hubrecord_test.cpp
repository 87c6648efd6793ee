#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Communication/hubrecord.h"

using nlohmann::json;
using tavero::orv::communication::IsRecordType;
using tavero::orv::communication::TakeRecords;
using tavero::orv::communication::TypeCodeKey;

namespace {

const std::string RS = "\x1e";

std::vector<std::string> Dumps(const std::vector<json>& records) {
    std::vector<std::string> texts;
    for (const json& record : records) {
        texts.push_back(record.dump());
    }
    return texts;
}

}  // namespace

TEST(TakeRecordsTest, CarriesTheUnfinishedRecordIntoTheNextMessage) {
    std::string carryOver;
    EXPECT_TRUE(TakeRecords(carryOver, R"({"type":)").empty());
    EXPECT_EQ(carryOver, R"({"type":)");
    EXPECT_EQ(Dumps(TakeRecords(carryOver, "6}" + RS + RS + "[1,")),
              std::vector<std::string>{R"({"type":6})"});
    EXPECT_EQ(carryOver, "[1,");
    EXPECT_EQ(Dumps(TakeRecords(carryOver, "2]" + RS)), std::vector<std::string>{"[1,2]"});
    EXPECT_TRUE(carryOver.empty());
}

TEST(TakeRecordsTest, RecordThatIsNotJsonThrowsWithTheCarryOverAlreadyTaken) {
    std::string carryOver;
    EXPECT_THROW(TakeRecords(carryOver, "{nope}" + RS + R"({"x":)"), json::parse_error);
    EXPECT_EQ(carryOver, R"({"x":)");
    // A number beyond a double is refused as well (the library reports it as out of range).
    EXPECT_THROW(TakeRecords(carryOver, "1e999}" + RS), json::exception);
}

// The unfinished record is bounded across messages, not only within one: a record of exactly the
// bound still completes, one byte more ends the reading whichever message brings it.
TEST(TakeRecordsTest, UnfinishedRecordIsBoundedAcrossMessages) {
    constexpr std::size_t kBound = 8;
    std::string carryOver;
    EXPECT_TRUE(TakeRecords(carryOver, "[1,", kBound).empty());
    EXPECT_TRUE(TakeRecords(carryOver, "22,33", kBound).empty());
    EXPECT_EQ(Dumps(TakeRecords(carryOver, "]" + RS + "[44444", kBound)),
              std::vector<std::string>{"[1,22,33]"});
    EXPECT_EQ(carryOver, "[44444");

    EXPECT_THROW(TakeRecords(carryOver, "555", kBound), std::length_error);
    EXPECT_TRUE(carryOver.empty()) << "the refused bytes were kept";
    // Also when the message completes records before the over-long tail.
    EXPECT_THROW(TakeRecords(carryOver, "[1]" + RS + "[123456789", kBound), std::length_error);
    EXPECT_TRUE(carryOver.empty());
}

struct TypeCodeCase {
    const char* message;
    std::optional<int> key;
};

class TypeCodeKeyTest : public testing::TestWithParam<TypeCodeCase> {};

TEST_P(TypeCodeKeyTest, KeysOnlyNumbersAnIntHolds) {
    const auto& c = GetParam();
    EXPECT_EQ(TypeCodeKey(json::parse(c.message)), c.key) << c.message;
}

INSTANTIATE_TEST_SUITE_P(Messages, TypeCodeKeyTest,
                         testing::Values(TypeCodeCase{R"({"typeCode":1201,"response":"x"})", 1201},
                                         TypeCodeCase{R"({"typeCode":-5})", -5},
                                         TypeCodeCase{R"({"typeCode":1201.9})", 1201},
                                         TypeCodeCase{R"({"typeCode":-0.5})", 0},
                                         TypeCodeCase{R"({"typeCode":2147483647})", 2147483647},
                                         TypeCodeCase{R"({"typeCode":-2147483648})", -2147483647 - 1},
                                         TypeCodeCase{R"({"typeCode":2147483648})", std::nullopt},
                                         TypeCodeCase{R"({"typeCode":4294968497})", std::nullopt},
                                         TypeCodeCase{R"({"typeCode":-2147483649})", std::nullopt},
                                         TypeCodeCase{R"({"typeCode":2147483648.0})", std::nullopt},
                                         TypeCodeCase{R"({"typeCode":"1201"})", std::nullopt},
                                         TypeCodeCase{R"({"type":1})", std::nullopt},
                                         TypeCodeCase{R"([1201])", std::nullopt}));

TEST(IsRecordTypeTest, ComparesANumericTypeOfAnObject) {
    EXPECT_TRUE(IsRecordType(json::parse(R"({"type":3})"), 3));
    EXPECT_TRUE(IsRecordType(json::parse(R"({"type":3.0})"), 3));
    EXPECT_FALSE(IsRecordType(json::parse(R"({"type":"3"})"), 3));
    EXPECT_FALSE(IsRecordType(json::parse(R"({"typeCode":3})"), 3));
    EXPECT_FALSE(IsRecordType(json::parse(R"([3])"), 3));
}

// Nesting is bounded before anything is parsed, so that no reader, and nothing that walks a parsed
// value recursively, can be driven off the stack; brackets inside strings do not count.
TEST(TakeRecordsTest, RecordNestedDeeperThanTheBoundIsRefusedAsAParseError) {
    using tavero::orv::communication::kMaxJsonDepth;
    using tavero::orv::communication::NestsDeeperThan;
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_FALSE(NestsDeeperThan(nested(kMaxJsonDepth), kMaxJsonDepth));
    EXPECT_TRUE(NestsDeeperThan(nested(kMaxJsonDepth + 1), kMaxJsonDepth));
    EXPECT_FALSE(NestsDeeperThan(R"(["[[[[\"[[[["])", 2));

    std::string carryOver;
    EXPECT_EQ(TakeRecords(carryOver, nested(kMaxJsonDepth) + RS).size(), 1u);
    EXPECT_THROW(TakeRecords(carryOver, nested(100000) + RS + R"({"x":)"), json::parse_error);
    EXPECT_EQ(carryOver, R"({"x":)");
}

// The scan jumps between quotes and brackets: strings are skipped whole, whatever escapes they hold.
TEST(TakeRecordsTest, NestingIsCountedOutsideStringsOnly) {
    using tavero::orv::communication::NestsDeeperThan;
    struct Case {
        const char* text;
        bool deeperThanTwo;
    };
    const Case cases[] = {
        {R"([[]])", false},
        {R"([[[]]])", true},
        {R"({"a":{"b":[1]}})", true},
        {R"(["[[["])", false},            // brackets inside a string
        {R"(["\"[[["])", false},          // an escaped quote does not end the string
        {R"(["\\"[[[]]])", true},         // an escaped backslash does not escape the quote
        {R"(["\\\"[[["])", false},        // three backslashes: the quote is escaped
        {R"(["\\\\"[[[]]])", true},       // four: it is not
        {R"(["a\\b\"c"[[]])", true},      // escapes apart from the quote
        {R"(["[[[)", false},              // an unfinished string ends the count
        {R"([[[)", true},                 // unclosed brackets count
        {R"(]]][[[)", true},              // closing brackets below zero do not go negative
        {R"("" [[[]]])", true},           // an empty string
        {R"(["\"][[[]]])", false},        // a string that never ends after an escaped quote
        {R"(["\\\\\\"]"[[[]]])", false},  // six backslashes end it; the last quote never closes
    };
    for (const auto& row : cases) {
        EXPECT_EQ(NestsDeeperThan(row.text, 2), row.deeperThanTwo) << row.text;
    }
    // Against a scan that decides on every byte, on many short texts of the bytes that matter.
    const auto byteByByte = [](std::string_view text, std::size_t maxDepth) {
        std::size_t depth = 0;
        bool inString = false;
        bool escaped = false;
        for (const char c : text) {
            if (inString) {
                inString = escaped || c != '"';
                escaped = !escaped && c == '\\';
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                if (++depth > maxDepth) {
                    return true;
                }
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
        }
        return false;
    };
    const std::string alphabet = "\"\\[]{}a";
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = static_cast<int>(state % 24);
        for (int k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            text += alphabet[(state >> 16) % alphabet.size()];
        }
        state = state * 1103515245u + 12345u;
        ASSERT_EQ(NestsDeeperThan(text, 2), byteByByte(text, 2)) << text;
    }
}

// The bound holds inside the parse as well: a record one level too deep is refused whatever
// follows it, a record at the bound is read whole.
TEST(TakeRecordsTest, ParseRefusesTheFirstLevelBeyondTheBound) {
    using tavero::orv::communication::kMaxJsonDepth;
    using tavero::orv::communication::ParseAgentJson;
    const auto nested = [](std::size_t depth, const std::string& inner) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += i % 2 == 0 ? "{\"k\":" : "[";
        }
        text += inner;
        for (std::size_t i = depth; i-- > 0;) {
            text += i % 2 == 0 ? "}" : "]";
        }
        return text;
    };
    EXPECT_EQ(ParseAgentJson(nested(kMaxJsonDepth, "\"[[[{\"")).dump(), nested(kMaxJsonDepth, "\"[[[{\""));
    EXPECT_THROW(ParseAgentJson(nested(kMaxJsonDepth + 1, "1")), json::parse_error);
    EXPECT_THROW(ParseAgentJson(nested(kMaxJsonDepth, "[]")), json::parse_error);
    EXPECT_THROW(ParseAgentJson(nested(kMaxJsonDepth - 1, "[1,]")), json::parse_error);
    EXPECT_THROW(ParseAgentJson(std::string(100000, '[')), json::parse_error);  // truncated
    EXPECT_THROW(ParseAgentJson("[1] [2]"), json::parse_error);                 // strict
    EXPECT_THROW(ParseAgentJson("[1 /* c */]"), json::parse_error);             // no comments
}

// A record split into many small messages costs its length once: appended, never copied again.
TEST(TakeRecordsTest, RecordInManySmallMessagesIsReassembledWhole) {
    const std::string record = "[\"" + std::string(100000, 'r') + "\"]";
    std::string carryOver;
    for (std::size_t at = 0; at < record.size(); at += 100) {
        EXPECT_TRUE(TakeRecords(carryOver, std::string_view(record).substr(at, 100)).empty());
    }
    const auto records = TakeRecords(carryOver, RS + "[1]" + RS);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0].get<std::string>().size(), 100000u);
    EXPECT_TRUE(carryOver.empty());
}
