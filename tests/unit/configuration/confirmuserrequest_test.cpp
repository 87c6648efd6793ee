/*
 * Checks how ConfirmUserRequest turns message text into its four string fields. DecodeMessage is
 * tested alone for strict Base64. FromMessage and ProcessDecodedMessage merge JSON into an
 * existing object, so a field that is absent or not a string keeps its old value. Read goes from
 * Base64 through JSON to a new request and is stricter: a wrongly typed field or a missing
 * identifier yields no request, only a reason.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Entities/confirmuserrequest.h"

using tavero::orv::entities::ConfirmUserRequest;

namespace {

// No value in `decoded` means the text must be refused; an empty string is the successful result
// for empty input. Names become part of the GoogleTest test names, so they must be unique within
// the list and free of spaces and punctuation.
struct Base64Case {
    const char* name;
    std::string encoded;
    std::optional<std::string> decoded;
};

std::ostream& operator<<(std::ostream& out, const Base64Case& c) {
    return out << c.name;
}

class StrictBase64Test : public testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64Test, DecodesOnlyStrictStandardBase64) {
    const auto& c = GetParam();
    EXPECT_EQ(ConfirmUserRequest::DecodeMessage(c.encoded), c.decoded) << c.encoded;
}

// PlusAndSlash covers the last two alphabet entries: '+', '/' and '8' are 62, 63 and 60, so the
// bits 111110 111111 111100 regroup to FB FF, with two zero bits left over. UrlSafeAlphabet spells
// the same bytes with '-' and '_' and must fail.
INSTANTIATE_TEST_SUITE_P(
    Messages, StrictBase64Test,
    testing::Values(
        Base64Case{"Empty", "", std::string()}, Base64Case{"NoPadding", "YWJj", std::string("abc")},
        Base64Case{"OnePad", "YWI=", std::string("ab")}, Base64Case{"TwoPads", "YQ==", std::string("a")},
        Base64Case{"PlusAndSlash", "+/8=", std::string("\xFB\xFF")},
        Base64Case{"JsonObject", "eyJVc2VyTmFtZSI6ImFubmEifQ==", std::string(R"({"UserName":"anna"})")},
        Base64Case{"MissingPadding", "YQ", std::nullopt}, Base64Case{"ThreePads", "Y===", std::nullopt},
        Base64Case{"PaddingInTheMiddle", "YQ==YWJj", std::nullopt},
        Base64Case{"DataAfterPadding", "YQ=j", std::nullopt},
        Base64Case{"LineBreakInside", "YWJj\nYWJj", std::nullopt},
        Base64Case{"TrailingLineBreak", "YWJj\n", std::nullopt},
        Base64Case{"SpaceInside", "YW Jj", std::nullopt}, Base64Case{"UrlSafeAlphabet", "-_8=", std::nullopt},
        Base64Case{"LoneCharacter", "Y", std::nullopt}),
    [](const testing::TestParamInfo<Base64Case>& info) { return std::string(info.param.name); });

TEST(ConfirmUserRequestTest, StartsEmpty) {
    const ConfirmUserRequest request;
    EXPECT_EQ(request.getIdentifier(), "");
    EXPECT_EQ(request.getUserMail(), "");
    EXPECT_EQ(request.getUserName(), "");
    EXPECT_EQ(request.getUserPhone(), "");
}

TEST(ConfirmUserRequestTest, ReadsAllFourStringFieldsAndIgnoresOtherKeys) {
    const ConfirmUserRequest request(
        R"({"Identifier":"id-1","UserMail":"a@b.c","UserName":"J\u00f6rg","UserPhone":"+1","Extra":"x"})");
    EXPECT_EQ(request.getIdentifier(), "id-1");
    EXPECT_EQ(request.getUserMail(), "a@b.c");
    EXPECT_EQ(request.getUserName(), "J\xC3\xB6rg");
    EXPECT_EQ(request.getUserPhone(), "+1");
}

class ConfirmUserRequestUpdateTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every update test starts from id-1, m1,
    // n1, p1.
    void SetUp() override {
        request_.FromMessage(R"({"Identifier":"id-1","UserMail":"m1","UserName":"n1","UserPhone":"p1"})");
    }
    void ExpectFields(const char* identifier, const char* mail, const char* name, const char* phone) {
        EXPECT_EQ(request_.getIdentifier(), identifier);
        EXPECT_EQ(request_.getUserMail(), mail);
        EXPECT_EQ(request_.getUserName(), name);
        EXPECT_EQ(request_.getUserPhone(), phone);
    }
    ConfirmUserRequest request_;
};

TEST_F(ConfirmUserRequestUpdateTest, LaterMessageOverwritesOnlyTheStringFieldsItCarries) {
    // Number, null and array are skipped without an error, while the valid Identifier in the same
    // message still takes effect.
    request_.FromMessage(R"({"Identifier":"id-2","UserName":5,"UserPhone":null,"UserMail":["m"]})");
    ExpectFields("id-2", "m1", "n1", "p1");
    request_.FromMessage(R"({"UserName":"n3"})");
    ExpectFields("id-2", "m1", "n3", "p1");
    // An empty string is still a string, so it clears the name, unlike a missing key.
    request_.FromMessage(R"({"UserName":""})");
    ExpectFields("id-2", "m1", "", "p1");
}

TEST_F(ConfirmUserRequestUpdateTest, NonObjectRootChangesNothing) {
    // These are all valid JSON, so no parse error is raised; the root type alone makes them have
    // no effect.
    for (const char* text : {R"(["Identifier","x"])", R"("text")", "42", "null"}) {
        request_.ProcessDecodedMessage(text);
        ExpectFields("id-1", "m1", "n1", "p1");
    }
}

TEST_F(ConfirmUserRequestUpdateTest, TextThatIsNotJsonRaisesParseErrorAndChangesNothing) {
    EXPECT_THROW(request_.ProcessDecodedMessage("UserName=x"), nlohmann::json::parse_error);
    EXPECT_THROW(request_.ProcessDecodedMessage(""), nlohmann::json::parse_error);
    // The text ends before the closing brace but after a complete UserName, so a partly read
    // message must not leak into the object.
    EXPECT_THROW(request_.ProcessDecodedMessage(R"({"UserName":"x")"), nlohmann::json::parse_error);
    ExpectFields("id-1", "m1", "n1", "p1");
}

// Reading a whole request from the agent's message: either every field comes from that message
// (absent ones empty), or there is no request at all.
struct ReadCase {
    const char* name;
    std::string json;  // Base64-encoded for the test unless `raw`
    bool raw;
    std::optional<std::vector<std::string>> fields;  // identifier, mail, name, phone
    // Only the start of the reason, compared when `fields` has no value.
    const char* whyNot;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

// Standard padded Base64, three bytes to four characters. A lone "n" (0x6E) gives the indexes 27
// and 32, then two pads: "bg==".
std::string Encode(const std::string& text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // Without the unsigned cast, a byte from 0x80 up could be sign-extended where char is
        // signed and overwrite the bits of its neighbours.
        unsigned bits = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size())
            bits |= static_cast<unsigned char>(text[i + 1]) << 8;
        if (i + 2 < text.size())
            bits |= static_cast<unsigned char>(text[i + 2]);
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += i + 1 < text.size() ? kAlphabet[(bits >> 6) & 63] : '=';
        out += i + 2 < text.size() ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

class ReadRequestTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRequestTest, ReadsTheWholeRequestOrNothing) {
    const auto& c = GetParam();
    std::string whyNot;
    const auto request = ConfirmUserRequest::Read(c.raw ? c.json : Encode(c.json), &whyNot);
    // Has to be an ASSERT: the branch below dereferences c.fields on the strength of `request`
    // alone.
    ASSERT_EQ(request.has_value(), c.fields.has_value()) << whyNot;
    if (request) {
        EXPECT_EQ((std::vector<std::string>{request->getIdentifier(), request->getUserMail(),
                                            request->getUserName(), request->getUserPhone()}),
                  *c.fields);
    } else {
        // rfind with position 0 can match only at the start, so this is a prefix test and leaves
        // room for details after "not JSON: ".
        EXPECT_EQ(whyNot.rfind(c.whyNot, 0), 0u) << whyNot;
    }
}

using Fields = std::vector<std::string>;

// "e30" is "{}" without its pad, so it has to be passed raw to reach the Base64 check. An empty
// Identifier counts as missing, whereas other absent fields just become empty. UserName 5 and a
// null UserMail, which FromMessage skips, make Read fail.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReadRequestTest,
    testing::Values(
        ReadCase{"Complete", R"({"Identifier":"i","UserMail":"m","UserName":"n","UserPhone":"p","X":1})",
                 false, Fields{"i", "m", "n", "p"}, ""},
        ReadCase{"OnlyIdentifier", R"({"Identifier":"i"})", false, Fields{"i", "", "", ""}, ""},
        ReadCase{"NotBase64", "e30", true, std::nullopt, "not Base64"},
        ReadCase{"NotJson", "UserName=n", false, std::nullopt, "not JSON: "},
        ReadCase{"Array", R"(["Identifier","i"])", false, std::nullopt, "not a JSON object"},
        ReadCase{"NoIdentifier", R"({"UserName":"n"})", false, std::nullopt, "no \"Identifier\""},
        ReadCase{"EmptyIdentifier", R"({"Identifier":""})", false, std::nullopt, "no \"Identifier\""},
        ReadCase{"NumericIdentifier", R"({"Identifier":7})", false, std::nullopt, "\"Identifier\" is not"},
        ReadCase{"NumericName", R"({"Identifier":"i","UserName":5})", false, std::nullopt,
                 "\"UserName\" is not"},
        ReadCase{"NullMail", R"({"Identifier":"i","UserMail":null})", false, std::nullopt,
                 "\"UserMail\" is not"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace
