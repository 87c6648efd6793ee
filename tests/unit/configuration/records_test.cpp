/*
 * Checks the JSON that the small configuration and confirmation records produce, and that their
 * getters return what the constructor received. Each record's serialize() yields a json object,
 * and the table compares its dump() with exact text, so key names, value types, escaping and
 * spacing are all fixed. Separate tests cover boolean types and strings that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "Entities/configurationcode.h"
#include "Entities/confirmupdate.h"
#include "Entities/confirmuser.h"
#include "Entities/groupconfiguration.h"
#include "Entities/mainpassword.h"
#include "Entities/onetimepasswordenabled.h"
#include "Entities/requiresconfirmation.h"
#include "Entities/urlconfiguration.h"

using nlohmann::json;
using namespace tavero::orv::entities;

namespace {

struct SerializeCase {
    const char* name;
    // Holds the finished result: serialize() runs while the parameter list is built, and only
    // dump() runs inside the test.
    json serialized;
    const char* compact;
};

std::ostream& operator<<(std::ostream& out, const SerializeCase& c) {
    return out << c.name;
}

class RecordSerializeTest : public testing::TestWithParam<SerializeCase> {};

TEST_P(RecordSerializeTest, YieldsOneMemberObjectWithCompactText) {
    const auto& c = GetParam();
    ASSERT_TRUE(c.serialized.is_object());
    // dump() without arguments adds no white space, and nlohmann::json sorts object keys by
    // default. Identifier therefore comes before IsConfirmed whatever order the record sets them
    // in.
    EXPECT_EQ(c.serialized.dump(), c.compact);
}

// Values must pass through unchanged: the trailing space in "X-1 " stays, and the quote and
// backslash in the password gain only the escapes JSON requires. Empty strings are written out and
// not dropped.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordSerializeTest,
    testing::Values(
        SerializeCase{"ConfigurationCode", ConfigurationCode("X-1 ").serialize(), R"({"Code":"X-1 "})"},
        SerializeCase{"EmptyConfigurationCode", ConfigurationCode("").serialize(), R"({"Code":""})"},
        SerializeCase{"GroupConfiguration", GroupConfiguration("ABC").serialize(), R"({"Code":"ABC"})"},
        SerializeCase{"MainPassword", MainPassword("p\"w\\").serialize(), R"({"Password":"p\"w\\"})"},
        SerializeCase{"UrlConfiguration", UrlConfiguration("http://a.bc").serialize(),
                      R"({"Url":"http://a.bc"})"},
        SerializeCase{"OneTimePasswordOn", OneTimePasswordEnabled(true).serialize(), R"({"Enabled":true})"},
        SerializeCase{"OneTimePasswordOff", OneTimePasswordEnabled(false).serialize(),
                      R"({"Enabled":false})"},
        SerializeCase{"ConfirmationRequired", RequiresConfirmation(true).serialize(),
                      R"({"IsRequired":true})"},
        SerializeCase{"ConfirmationNotRequired", RequiresConfirmation(false).serialize(),
                      R"({"IsRequired":false})"},
        // Non-ASCII stays raw UTF-8 in the compact text.
        SerializeCase{"NonAsciiStaysRaw",
                      GroupConfiguration("Gr\xC3\xBC"
                                         "ppe")
                          .serialize(),
                      "{\"Code\":\"Gr\xC3\xBCppe\"}"},
        SerializeCase{"ConfirmUser", ConfirmUser("id-7", true).serialize(),
                      R"({"Identifier":"id-7","IsConfirmed":true})"},
        SerializeCase{"ConfirmUserRefused", ConfirmUser("", false).serialize(),
                      R"({"Identifier":"","IsConfirmed":false})"},
        SerializeCase{"ConfirmUpdateNow", ConfirmUpdate(true).serialize(), R"({"AcceptedUpdate":true})"},
        SerializeCase{"ConfirmUpdateLater", ConfirmUpdate(false).serialize(), R"({"AcceptedUpdate":false})"}),
    [](const testing::TestParamInfo<SerializeCase>& info) { return std::string(info.param.name); });

TEST(RecordSerializeTest, BooleansAreJsonBooleans) {
    // at() throws when the key is missing, so a renamed key fails here and is not taken for a
    // wrong type.
    EXPECT_TRUE(OneTimePasswordEnabled(false).serialize().at("Enabled").is_boolean());
    EXPECT_TRUE(RequiresConfirmation(false).serialize().at("IsRequired").is_boolean());
    EXPECT_TRUE(ConfirmUpdate(false).serialize().at("AcceptedUpdate").is_boolean());
}

// FF never occurs in UTF-8, and a lone C3 announces a second byte that does not follow. The json
// value can hold such strings; the library checks the encoding in dump(), whose default is to
// throw type_error. Callers that turn a record into text must expect this exception.
TEST(RecordSerializeTest, InvalidUtf8FailsAtTheCompactTextInsteadOfBeingRepaired) {
    EXPECT_THROW((void)MainPassword("Abc\xFF").serialize().dump(), json::type_error);
    EXPECT_THROW((void)ConfigurationCode("\xC3").serialize().dump(), json::type_error);
}

// Construction does not validate: "p" is far below the 12 bytes isValid() asks of a password and
// "u" is no URL, yet both come back as given.
TEST(RecordGetterTest, ReturnsTheConstructorValue) {
    EXPECT_EQ(ConfigurationCode("c").getCode(), "c");
    EXPECT_EQ(GroupConfiguration("g").getCode(), "g");
    EXPECT_EQ(MainPassword("p").getPassword(), "p");
    EXPECT_EQ(UrlConfiguration("u").getUrl(), "u");
    EXPECT_TRUE(OneTimePasswordEnabled(true).isEnabled());
    EXPECT_FALSE(RequiresConfirmation(false).getIsRequired());
    EXPECT_EQ(ConfirmUser("i", true).getIdentifier(), "i");
    EXPECT_TRUE(ConfirmUser("i", true).getIsConfirmed());
    EXPECT_TRUE(ConfirmUpdate(true).getAcceptedUpdate());
}

}  // namespace
