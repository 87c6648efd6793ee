#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Entities/confirmuserrequest.h"

using tavero::orv::entities::ConfirmUserRequest;

namespace {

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
    request_.FromMessage(R"({"Identifier":"id-2","UserName":5,"UserPhone":null,"UserMail":["m"]})");
    ExpectFields("id-2", "m1", "n1", "p1");
    request_.FromMessage(R"({"UserName":"n3"})");
    ExpectFields("id-2", "m1", "n3", "p1");
    request_.FromMessage(R"({"UserName":""})");
    ExpectFields("id-2", "m1", "", "p1");
}

TEST_F(ConfirmUserRequestUpdateTest, NonObjectRootChangesNothing) {
    for (const char* text : {R"(["Identifier","x"])", R"("text")", "42", "null"}) {
        request_.ProcessDecodedMessage(text);
        ExpectFields("id-1", "m1", "n1", "p1");
    }
}

TEST_F(ConfirmUserRequestUpdateTest, TextThatIsNotJsonRaisesParseErrorAndChangesNothing) {
    EXPECT_THROW(request_.ProcessDecodedMessage("UserName=x"), nlohmann::json::parse_error);
    EXPECT_THROW(request_.ProcessDecodedMessage(""), nlohmann::json::parse_error);
    EXPECT_THROW(request_.ProcessDecodedMessage(R"({"UserName":"x")"), nlohmann::json::parse_error);
    ExpectFields("id-1", "m1", "n1", "p1");
}

}  // namespace
