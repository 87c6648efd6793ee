/*
 * Checks how chats are found by user and tenant. NormalizeChatKey trims and lower-cases a key
 * part, and AppStateManager and ConversationRepository match their items so that spelling variants
 * of one pair meet in a single item. The state manager hands out shared items, while the
 * repository works with messages and conversations: it creates items on demand, appends entries
 * and returns a summary. Each fixture test gets a fresh object, so no chat carries over between
 * them.
 */
#include <gtest/gtest.h>

#include "Entities/Chat/chatmessage.h"
#include "Entities/Chat/conversation.h"
#include "Services/appstatemanager.h"
#include "Services/chatkey.h"
#include "Services/conversationrepository.h"

using tavero::orv::entities::ChatTimePoint;
using tavero::orv::entities::chat::ChatItem;
using tavero::orv::entities::chat::ChatMessage;
using tavero::orv::entities::chat::Conversation;
using tavero::orv::entities::chat::LastChatMessage;
using tavero::orv::services::ConversationRepository;
using tavero::orv::services::NormalizeChatKey;

struct KeyCase {
    const char* name;
    std::string text;
    std::string normalised;
};

class NormalizeChatKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(NormalizeChatKeyTest, TrimsAsciiSpaceAndLowersAsciiLetters) {
    EXPECT_EQ(NormalizeChatKey(GetParam().text), GetParam().normalised);
}

// Only the ends are trimmed and only ASCII changes, so the two spaces between A and B survive. The
// bytes C2 A0 are not ASCII space and stay. The NUL row passes a length of 2, since a plain
// literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Keys, NormalizeChatKeyTest,
    testing::Values(KeyCase{"Plain", "Zaz.Zevir", "zaz.zevir"}, KeyCase{"Spaces", " Zaz.Zevir ", "zaz.zevir"},
                    KeyCase{"AllSpaceKinds", "\t\n\v\f\r ACME \r\n", "acme"},
                    KeyCase{"InnerSpaceKept", " A  B ", "a  b"}, KeyCase{"Empty", "", ""},
                    KeyCase{"OnlySpace", " \t ", ""},
                    // Non-ASCII letters keep their case; their bytes stop trimming.
                    KeyCase{"AccentUpper", "\xC3\x89", "\xC3\x89"},
                    KeyCase{"AccentLower", "\xC3\xA9", "\xC3\xA9"},
                    KeyCase{"NoBreakSpaceKept", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
                    KeyCase{"NulKept", std::string("a\0", 2), std::string("a\0", 2)}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

class AppStateManagerTest : public testing::Test {
protected:
    static ChatItem Item(std::string userId, std::string tenant, std::string userName = "name") {
        ChatItem item;
        item.userId = std::move(userId);
        item.tenant = std::move(tenant);
        item.userName = std::move(userName);
        return item;
    }
    AppStateManager state;
};

TEST_F(AppStateManagerTest, AddsOncePerNormalisedKeyAndSharesTheItem) {
    EXPECT_TRUE(state.AddChatItem(Item("zaz.zevir", "acme", "first")));
    // Trimmed and lowered, this is the first pair again, so it is refused and the stored name
    // stays "first".
    EXPECT_FALSE(state.AddChatItem(Item(" Zaz.Zevir ", "ACME", "second")));
    EXPECT_TRUE(state.AddChatItem(Item("zaz.zevir", "other")));
    ASSERT_EQ(state.chatItems.size(), 2U);

    auto found = state.GetChatItem("ZAZ.ZEVIR", " acme");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->userName, "first");
    // The pointer refers to the listed item itself, so a change made through it shows in
    // chatItems.
    found->userName = "changed";
    EXPECT_EQ(state.chatItems.front()->userName, "changed");
    EXPECT_EQ(state.GetChatItem("zaz.zevir", "acme2"), nullptr);
}

TEST_F(AppStateManagerTest, FindsEveryItemOfAThousandAndOnesAppendedByHand) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(state.AddChatItem(Item("user" + std::to_string(i), "t")));
    }
    // Two keys that only a careless join would confuse.
    EXPECT_TRUE(state.AddChatItem(Item("ab", "c")));
    // Joined without a separator, "ab" with "c" and "a" with "bc" would both read "abc".
    EXPECT_TRUE(state.AddChatItem(Item("a", "bc")));
    // An item put into the list by hand is found too, and the first of equal keys wins.
    state.chatItems.push_back(std::make_shared<ChatItem>(Item("byhand", "t", "first")));
    state.chatItems.push_back(std::make_shared<ChatItem>(Item(" BYHAND", "T", "second")));
    // Steps of 37 sample the list from 0 to 999, with the key respelled so that the lookup has to
    // normalise it.
    for (int i = 0; i < 1000; i += 37) {
        const auto found = state.GetChatItem(" USER" + std::to_string(i), "T ");
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->userId, "user" + std::to_string(i));
    }
    EXPECT_EQ(state.GetChatItem("ab", "c")->tenant, "c");
    EXPECT_EQ(state.GetChatItem("a", "bc")->tenant, "bc");
    ASSERT_NE(state.GetChatItem("byhand", "t"), nullptr);
    EXPECT_EQ(state.GetChatItem("byhand", "t")->userName, "first");
    // The users run from 0 to 999, so 1000 is the first that must not be found.
    EXPECT_EQ(state.GetChatItem("user1000", "t"), nullptr);
}

class ConversationRepositoryTest : public testing::Test {
protected:
    static ChatMessage Message(std::string text, std::string userId, std::string tenant, std::string userName,
                               bool sent = false) {
        // The helper takes the tenant before the user name but the constructor takes it after, so
        // the two change places here.
        ChatMessage message(std::move(text), std::move(userId), std::move(userName), std::move(tenant),
                            ChatTimePoint(std::chrono::microseconds(42)), sent);
        // text has been moved from by now, so the prefix goes onto the stored message. The
        // differing display text lets a test see which of the two was used.
        message.displayText = "shown " + message.message;
        return message;
    }
    static Conversation Conv(std::string userId, std::string tenant, std::string userName = "Zaz") {
        return Conversation(std::move(userId), std::move(userName), std::move(tenant), LastChatMessage{});
    }
    ConversationRepository repository;
};

TEST_F(ConversationRepositoryTest, FirstMessageCreatesTheItemWithThatEntry) {
    // No AddConversation comes first: the message alone creates the item. The summary carries the
    // raw message, the stored entry the display text and the original moment.
    const Conversation summary = repository.AddMessage(Message("hi", "zaz.zevir", "acme", "Zaz", true));
    EXPECT_EQ(summary.userId, "zaz.zevir");
    EXPECT_EQ(summary.userName, "Zaz");
    EXPECT_EQ(summary.tenant, "acme");
    EXPECT_TRUE(summary.lastMessage.itSent);
    EXPECT_EQ(summary.lastMessage.message, "hi");  // raw text, no time line

    const auto entries = repository.GetMessages(Conv("zaz.zevir", "acme"));
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_TRUE(entries[0].itSent);
    EXPECT_EQ(entries[0].text, "shown hi");
    EXPECT_EQ(entries[0].moment, ChatTimePoint(std::chrono::microseconds(42)));
}

TEST_F(ConversationRepositoryTest, KeysMatchAfterTrimmingAndLowerCasing) {
    repository.AddConversation(Conv("zaz.zevir", "acme"));
    repository.AddMessage(Message("one", " Zaz.Zevir ", "ACME", ""));
    repository.AddMessage(Message("two", "zaz.zevir", "acme", ""));
    // A third spelling reads both entries in the order they were added, while another tenant with
    // the same user gets an empty list.
    const auto entries = repository.GetMessages(Conv("ZAZ.ZEVIR", "Acme"));
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].text, "shown one");
    EXPECT_EQ(entries[1].text, "shown two");
    EXPECT_TRUE(repository.GetMessages(Conv("zaz.zevir", "other")).empty());
}

TEST_F(ConversationRepositoryTest, NonEmptyNameWinsEmptyNameKeeps) {
    repository.AddConversation(Conv("u", "t", "Old"));
    // An empty name on a message leaves the item's name alone; the later message that has one
    // replaces it.
    const Conversation summary = repository.AddMessage(Message("a", "u", "t", ""));
    EXPECT_EQ(summary.userName, "");  // the summary carries the message's own name
    ASSERT_NE(repository.FindChatItem("u", "t"), nullptr);
    EXPECT_EQ(repository.FindChatItem("u", "t")->userName, "Old");

    repository.AddMessage(Message("b", " U", "t", "New"));
    EXPECT_EQ(repository.FindChatItem("u", "t")->userName, "New");
    EXPECT_EQ(repository.FindChatItem("u", "t")->messages.size(), 2U);

    // Unlike a message, a conversation for an existing item does not rename it.
    repository.AddConversation(Conv("u", "t", "Ignored"));
    EXPECT_EQ(repository.FindChatItem("u", "t")->userName, "New");
}

TEST_F(ConversationRepositoryTest, AddConversationKeepsStoredMessagesAndReturnsItsArgument) {
    repository.AddMessage(Message("kept", "u", "t", "Name"));
    // The argument comes back with its own spelling and last message, although the item exists
    // already and its single stored message is kept.
    Conversation again = Conv("U", "T", "Other");
    again.lastMessage = LastChatMessage(true, "x", ChatTimePoint{});
    const Conversation returned = repository.AddConversation(again);
    EXPECT_EQ(returned.userId, "U");
    EXPECT_EQ(returned.userName, "Other");
    EXPECT_EQ(returned.lastMessage.message, "x");
    ASSERT_EQ(repository.GetMessages(Conv("u", "t")).size(), 1U);
}

TEST(ConversationRepositorySingletonTest, InstanceIsOneObject) {
    EXPECT_EQ(&ConversationRepository::Instance(), &ConversationRepository::Instance());
}
