/*
 * Pins the JSON forms of the chat records and the text a message shows. Messages go both ways:
 * serialize writes four texts, and deserialize lays whichever of them arrive as strings over an
 * existing message. User entries and specialist lists are read strictly instead, so one missing or
 * mistyped member refuses the whole input, and the search request is only written. Several message
 * tests start from Filled, whose flags differ from the defaults, so that an untouched field can be
 * told from a reset one.
 */
#include <gtest/gtest.h>

#include <QMetaType>
#include <chrono>
#include <nlohmann/json.hpp>

#include "Entities/Chat/chatmessage.h"
#include "Entities/Chat/conversation.h"
#include "Entities/Chat/specialistlist.h"
#include "Entities/Chat/specialistsearchrequest.h"
#include "Entities/Chat/userchat.h"
#include "Entities/timeparse.h"

using nlohmann::json;
using tavero::orv::entities::ChatNow;
using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::TimeParse;
using tavero::orv::entities::chat::ChatMessage;
using tavero::orv::entities::chat::ParseSpecialistList;
using tavero::orv::entities::chat::SpecialistSearchRequest;
using tavero::orv::entities::chat::UserChat;

namespace {

ChatMessage Filled() {
    ChatMessage message("text", "user", "name", "tenant", ChatTimePoint(std::chrono::microseconds(1234567)),
                        true);
    message.displayText = "shown";
    message.showDate = false;
    return message;
}

}  // namespace

TEST(ChatMessageTest, DefaultIsReceivedNowWithDateShown) {
    const ChatTimePoint before = ChatNow();
    const ChatMessage message;
    EXPECT_FALSE(message.itSent);
    EXPECT_TRUE(message.showDate);
    EXPECT_GE(message.moment, before);
    EXPECT_LE(message.moment, ChatNow());
    EXPECT_EQ(message.serialize(), json::parse(R"({"Message":"","Tenant":"","UserId":"","UserName":""})"));
}

TEST(ChatMessageTest, SerialisesOnlyTheFourTextsInKeyOrder) {
    const ChatMessage message = Filled();
    // The keys come out sorted because json keeps an object in a sorted map, whatever the order of
    // assignment. The moment, both flags and the display text stay out of the wire form.
    EXPECT_EQ(message.serialize().dump(),
              R"({"Message":"text","Tenant":"tenant","UserId":"user","UserName":"name"})");
}

TEST(ChatMessageTest, RegisteredForQueuedSignals) {
    const QMetaType type = QMetaType::fromType<ChatMessage>();
    ASSERT_TRUE(type.isValid());
    ChatMessage original = Filled();
    // create copy-constructs through the type-erased meta type, as a queued connection does with
    // its arguments. displayText is checked because it is not part of the JSON, and destroy must
    // free what create returned.
    void* copy = type.create(&original);
    EXPECT_EQ(static_cast<ChatMessage*>(copy)->displayText, "shown");
    type.destroy(copy);
}

struct DeserializeCase {
    const char* name;
    const char* text;
    const char* message;
    const char* userId;
    const char* userName;
    const char* tenant;
};

class ChatMessageDeserializeTest : public testing::TestWithParam<DeserializeCase> {};

TEST_P(ChatMessageDeserializeTest, CopiesOnlyStringMembersAndKeepsTheRest) {
    const auto& c = GetParam();
    ChatMessage message = Filled();
    // Reading over a filled message shows the merge: the expected value is the JSON string if one
    // came, and the old value from Filled otherwise.
    message.deserialize(c.text);
    EXPECT_EQ(message.message, c.message);
    EXPECT_EQ(message.userId, c.userId);
    EXPECT_EQ(message.userName, c.userName);
    EXPECT_EQ(message.tenant, c.tenant);
    // Never touched by the wire form.
    EXPECT_TRUE(message.itSent);
    EXPECT_FALSE(message.showDate);
    EXPECT_EQ(message.displayText, "shown");
    EXPECT_EQ(message.moment, ChatTimePoint(std::chrono::microseconds(1234567)));
}

// In NumberMessage the 5 is not a string, so message stays "text" while UserId becomes "abc". An
// empty string is still a string and overwrites, unlike null or an object. Valid JSON that is not
// an object changes nothing and raises no error.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChatMessageDeserializeTest,
    testing::Values(DeserializeCase{"EmptyObject", "{}", "text", "user", "name", "tenant"},
                    DeserializeCase{"Array", R"(["Message","x"])", "text", "user", "name", "tenant"},
                    DeserializeCase{"String", R"("hello")", "text", "user", "name", "tenant"},
                    DeserializeCase{"NumberMessage", R"({"Message":5,"UserId":"abc"})", "text", "abc", "name",
                                    "tenant"},
                    DeserializeCase{"All", R"({"Message":"hi","Tenant":"7","UserId":"u","UserName":"N"})",
                                    "hi", "u", "N", "7"},
                    DeserializeCase{"EmptyStrings", R"({"Message":"","Tenant":"","UserId":"","UserName":""})",
                                    "", "", "", ""},
                    DeserializeCase{"NullAndObject", R"({"Message":null,"Tenant":{"a":1},"Other":"x"})",
                                    "text", "user", "name", "tenant"}),
    [](const testing::TestParamInfo<DeserializeCase>& info) { return info.param.name; });

TEST(ChatMessageTest, DeserializeRejectsNonJsonAndCommentsWithoutChanges) {
    // A fresh message per text keeps the cases apart. The third is refused because the parser
    // takes no comments by default, the fourth because its object is never closed. The check
    // afterwards shows that a failed parse leaves message alone.
    for (const char* text : {"not json", "", R"({"Message":"x"} // note)", R"({"Message":"x")"}) {
        ChatMessage message = Filled();
        EXPECT_THROW(message.deserialize(text), json::parse_error) << text;
        EXPECT_EQ(message.message, "text") << text;
    }
}

TEST(ChatMessageTest, AddMomentPutsTheTimeLineOnceInFront) {
    ChatMessage message("Hello", "u", "n", "t", ChatNow(), false);
    const std::string time = TimeParse::TimeToString(message.moment);
    message.AddMomentToMessage();
    EXPECT_EQ(message.displayText, time + "\nHello");
    // The second call gives the same text because displayText is rebuilt from message each time,
    // not extended; otherwise the time line would appear twice.
    message.AddMomentToMessage();
    EXPECT_EQ(message.displayText, time + "\nHello");

    message.message.clear();
    message.AddMomentToMessage();
    EXPECT_EQ(message.displayText, time + "\n");

    message.message = "two\nlines";
    // With the date switched off the text is taken over without a time line, replacing the one
    // built before, and its inner line break stays.
    message.SetShowDate(false);
    message.AddMomentToMessage();
    EXPECT_EQ(message.displayText, "two\nlines");
}

TEST(ChatMessageTest, ConstructorLeavesDisplayTextEmpty) {
    const ChatMessage message("m", "u", "n", "t", ChatTimePoint{}, true);
    EXPECT_TRUE(message.displayText.empty());
    EXPECT_TRUE(message.showDate);
    EXPECT_TRUE(message.itSent);
}

struct UserChatCase {
    const char* name;
    const char* element;
    bool valid;
    int tenantId;
};

class UserChatTest : public testing::TestWithParam<UserChatCase> {};

TEST_P(UserChatTest, ReadsAllThreeMembersOrThrows) {
    const auto& c = GetParam();
    // The row is parsed outside the expectation, so a typing error in its JSON fails the test
    // instead of passing as an expected refusal.
    const json element = json::parse(c.element);
    if (!c.valid) {
        // json::exception is the base of the library's errors, so a missing member and a wrong
        // type both satisfy it.
        EXPECT_THROW((void)element.get<UserChat>(), json::exception);
        return;
    }
    const UserChat entry = element.get<UserChat>();
    EXPECT_EQ(entry.name, "Der Irada");
    EXPECT_EQ(entry.userName, "aperez");
    EXPECT_EQ(entry.tenantId, c.tenantId);
}

// A fraction is cut towards zero, 7.9 to 7 and -7.9 to -7, and true reads as 1. Numbers must fit
// an int: 2147483647 passes, while 18446744073709551615 is refused, since narrowing would turn it
// into -1. The smallest int is written as -2147483647 - 1 because 2147483648 alone does not fit an
// int. The tenantId of a refused row is never compared.
INSTANTIATE_TEST_SUITE_P(
    Elements, UserChatTest,
    testing::Values(
        UserChatCase{"Integer", R"({"Name":"Der Irada","TenantId":3,"UserName":"aperez"})", true, 3},
        UserChatCase{"Fraction", R"({"Name":"Der Irada","TenantId":7.9,"UserName":"aperez"})", true, 7},
        UserChatCase{"NegativeFraction", R"({"Name":"Der Irada","TenantId":-7.9,"UserName":"aperez"})", true,
                     -7},
        UserChatCase{"Boolean", R"({"Name":"Der Irada","TenantId":true,"UserName":"aperez"})", true, 1},
        UserChatCase{"Extra", R"({"Name":"Der Irada","TenantId":0,"UserName":"aperez","X":1})", true, 0},
        UserChatCase{"StringTenant", R"({"Name":"Der Irada","TenantId":"7","UserName":"aperez"})", false, 0},
        UserChatCase{"MissingTenant", R"({"Name":"Der Irada","UserName":"aperez"})", false, 0},
        UserChatCase{"MissingName", R"({"TenantId":1,"UserName":"aperez"})", false, 0},
        UserChatCase{"NumberUserName", R"({"Name":"Der Irada","TenantId":1,"UserName":5})", false, 0},
        UserChatCase{"NullName", R"({"Name":null,"TenantId":1,"UserName":"aperez"})", false, 0},
        UserChatCase{"HugeFraction", R"({"Name":"Der Irada","TenantId":1e30,"UserName":"aperez"})", false, 0},
        UserChatCase{"LargestInt", R"({"Name":"Der Irada","TenantId":2147483647,"UserName":"aperez"})", true,
                     2147483647},
        UserChatCase{"SmallestInt", R"({"Name":"Der Irada","TenantId":-2147483648,"UserName":"aperez"})",
                     true, -2147483647 - 1},
        // Wider integers must not wrap into another tenant (2^32 + 3 would read as 3).
        UserChatCase{"WideInteger", R"({"Name":"Der Irada","TenantId":4294967299,"UserName":"aperez"})",
                     false, 0},
        UserChatCase{"WideNegative", R"({"Name":"Der Irada","TenantId":-2147483649,"UserName":"aperez"})",
                     false, 0},
        UserChatCase{"WideUnsigned",
                     R"({"Name":"Der Irada","TenantId":18446744073709551615,"UserName":"aperez"})", false, 0},
        UserChatCase{"NotObject", R"(["Der Irada",3,"aperez"])", false, 0}),
    [](const testing::TestParamInfo<UserChatCase>& info) { return info.param.name; });

TEST(SpecialistListTest, ReadsTheContentInOrderAndIgnoresOtherMembers) {
    const auto entries = ParseSpecialistList(
        R"({"content":[{"Name":"Der Irada","TenantId":3,"UserName":"aperez"},)"
        R"({"Name":"Ana Lima","TenantId":1,"UserName":"alima"}],"pageSize":20,"totalElements":2})");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].userName, "aperez");
    EXPECT_EQ(entries[0].tenantId, 3);
    EXPECT_EQ(entries[1].name, "Ana Lima");
    EXPECT_TRUE(ParseSpecialistList(R"({"content":[]})").empty());
}

class SpecialistListRefusalTest : public testing::TestWithParam<const char*> {};

TEST_P(SpecialistListRefusalTest, ThrowsTheJsonLibrarysError) {
    EXPECT_THROW(ParseSpecialistList(GetParam()), json::exception) << GetParam();
}

// A bare array, a missing content and a content that is an object are all refused. In the last
// text the first element is complete and the second lacks TenantId, so one bad element refuses the
// list rather than being left out.
INSTANTIATE_TEST_SUITE_P(
    Lists, SpecialistListRefusalTest,
    testing::Values("not json", R"([{"Name":"A","TenantId":1,"UserName":"a"}])", R"({"items":[]})",
                    R"({"content":{"Name":"A","TenantId":1,"UserName":"a"}})",
                    R"({"content":[{"Name":"A","TenantId":1,"UserName":"a"},{"Name":"B","UserName":"b"}]})"));

TEST(SpecialistSearchRequestTest, SerialisesInKeyOrder) {
    EXPECT_EQ(json(SpecialistSearchRequest{}).dump(), R"({"ColumnOrder":"name","PageSize":20,"Search":""})");
    SpecialistSearchRequest request;
    request.search = "Zaz \"Z\"";
    // The quotes inside the search text come out escaped, so typed quotes do not end the JSON
    // string early.
    EXPECT_EQ(json(request).dump(), R"({"ColumnOrder":"name","PageSize":20,"Search":"Zaz \"Z\""})");
}
