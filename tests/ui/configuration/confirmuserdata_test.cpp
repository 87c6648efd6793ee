// Loading support-session requests into the confirmation window. Loading needs no connection, so
// these run against a window whose authorization hub cannot be opened.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QLabel>
#include <ostream>

#include "Views/confirmuserwindow.h"
#include "configuration/configtesthelpers.h"
#include "fakes/logcapture.h"
#include "fakes/modaldialogwatcher.h"

namespace {

QString Encoded(const char* json) {
    return QString::fromLatin1(QByteArray(json).toBase64());
}

class ConfirmUserDataTest : public testing::Test {
protected:
    // Building the window waits for no agent and tells the user nothing.
    void SetUp() override { ASSERT_TRUE(watcher_.Seen().isEmpty()); }
    QString Name() const {
        return window_.findChild<QLabel*>(QStringLiteral("UserNameSpecialistLabel"))->text();
    }

    configtest::ScopedAgentTimeouts timeouts_{1};
    ModalDialogWatcher watcher_;
    ConfirmUserWindow window_{QString(), configtest::UnusedLoopbackPort(), nullptr, true};
};

struct NameCase {
    const char* name;
    const char* json;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.name;
}

class SpecialistNameTest : public ConfirmUserDataTest, public testing::WithParamInterface<NameCase> {};

TEST_P(SpecialistNameTest, IsShownInUpperCaseWithFullUnicodeRules) {
    window_.SetConfirmUserData(Encoded(GetParam().json));
    EXPECT_EQ(Name(), QString::fromUtf8(GetParam().shown));
    EXPECT_TRUE(watcher_.Seen().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, SpecialistNameTest,
    testing::Values(
        NameCase{"Ascii", R"({"Identifier":"1","UserName":"Anna Smith"})", "ANNA SMITH"},
        NameCase{"Accents", R"({"Identifier":"1","UserName":"\u00e9milie d\u00fcrr"})", "ÉMILIE DÜRR"},
        NameCase{"SharpSBecomesTwoLetters", R"({"Identifier":"1","UserName":"stra\u00dfe"})", "STRASSE"},
        NameCase{"Greek", R"({"Identifier":"1","UserName":"\u03b1\u03b8\u03ae\u03bd\u03b1"})", "ΑΘΉΝΑ"},
        NameCase{"Empty", R"({"Identifier":"1","UserName":""})", ""},
        NameCase{"Absent", R"({"Identifier":"1","UserMail":"a@example.org"})", ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Each request is read whole into a fresh record: a name the new request does not carry is
// empty, never the name of the specialist before.
TEST_F(ConfirmUserDataTest, ANewRequestCarriesNothingOverFromTheOneBefore) {
    ASSERT_TRUE(window_.SetConfirmUserData(Encoded(R"({"Identifier":"1","UserName":"anna"})")));
    ASSERT_EQ(Name(), QStringLiteral("ANNA"));
    ASSERT_TRUE(window_.SetConfirmUserData(Encoded(R"({"Identifier":"2"})")));
    EXPECT_EQ(Name(), QString());
    ASSERT_TRUE(window_.SetConfirmUserData(Encoded(R"({"Identifier":"3","UserName":"bob"})")));
    EXPECT_EQ(Name(), QStringLiteral("BOB"));
    EXPECT_TRUE(watcher_.Seen().isEmpty());
}

// The info line that says why a message was refused.
constexpr const char* kNotBase64 = "info User confirmation decoding base64 error";
constexpr const char* kNotJson = "info User confirmation message is not JSON: ";
constexpr const char* kNotARequest = "info User confirmation message is not a request: ";

struct RefusedCase {
    const char* name;
    QString message;
    const char* logged;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.name;
}

class RefusedMessageTest : public ConfirmUserDataTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedMessageTest, ShowsTheInvalidMessageDialogAndKeepsThePreviousRequest) {
    window_.SetConfirmUserData(Encoded(R"({"Identifier":"1","UserName":"anna"})"));
    ASSERT_EQ(Name(), QStringLiteral("ANNA"));

    tavero::orv::testing::LogCapture log;
    EXPECT_FALSE(window_.SetConfirmUserData(GetParam().message));

    // Shown without waiting for the user.
    EXPECT_TRUE(configtest::WaitFor([&] { return !watcher_.Seen().isEmpty(); }));
    EXPECT_EQ(watcher_.Seen(), QStringList({"ErrorInvalidConfirmationMessage"}));
    EXPECT_EQ(Name(), QStringLiteral("ANNA"));
    EXPECT_EQ(log.Count(GetParam().logged), 1);
}

const QString kValid = Encoded(R"({"Identifier":"2","UserName":"bob"})");

INSTANTIATE_TEST_SUITE_P(
    Messages, RefusedMessageTest,
    testing::Values(
        RefusedCase{"LineBreakInside", kValid.left(8) + QLatin1Char('\n') + kValid.mid(8), kNotBase64},
        RefusedCase{"TrailingLineBreak", kValid + QLatin1Char('\n'), kNotBase64},
        RefusedCase{"MissingPadding", kValid.left(kValid.size() - 2), kNotBase64},
        RefusedCase{"UrlSafeAlphabet", QStringLiteral("eyJVc2VyTmFtZSI6Ij8_In0-"), kNotBase64},
        RefusedCase{"NonAsciiCharacter", QStringLiteral("eyJV\u00e9"), kNotBase64},
        // Decodable, but what it decodes to is not JSON.
        RefusedCase{"Base64OfPlainText", QString::fromLatin1(QByteArray("UserName=bob").toBase64()),
                    kNotJson},
        RefusedCase{"Base64OfTruncatedJson", Encoded(R"({"UserName":"bob")"), kNotJson},
        RefusedCase{"Base64OfInvalidUtf8",
                    QString::fromLatin1(QByteArray("{\"UserName\":\"\xFF\"}").toBase64()), kNotJson},
        // Empty text is valid Base64 of nothing, and nothing is no JSON.
        RefusedCase{"EmptyText", QString(), kNotJson},
        // JSON, but not a request that could be answered or shown as it is.
        RefusedCase{"ArrayRoot", Encoded(R"(["Identifier","2","UserName","bob"])"), kNotARequest},
        RefusedCase{"StringRoot", Encoded(R"("bob")"), kNotARequest},
        RefusedCase{"NoIdentifier", Encoded(R"({"UserName":"bob"})"), kNotARequest},
        RefusedCase{"EmptyIdentifier", Encoded(R"({"Identifier":"","UserName":"bob"})"), kNotARequest},
        RefusedCase{"NumericIdentifier", Encoded(R"({"Identifier":2,"UserName":"bob"})"), kNotARequest},
        RefusedCase{"NumericName", Encoded(R"({"Identifier":"2","UserName":42})"), kNotARequest},
        RefusedCase{"NullPhone", Encoded(R"({"Identifier":"2","UserPhone":null})"), kNotARequest}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
