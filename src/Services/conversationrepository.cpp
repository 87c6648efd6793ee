/*
 * Keeps each conversation's messages sorted by moment in state_ and works out the time lines they
 * are shown with. AddMessage inserts an entry as it was built, while StoreMessage wraps it: it
 * finds the place, builds the displayed text, calls AddMessage and then corrects the following
 * entry. Both find the place with PlaceOf, so they agree on it as long as the list is not changed
 * in between. The items that state_ hands out are edited in place, and those edits are what later
 * reads see.
 */
#include "Services/conversationrepository.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>

#include "Entities/Chat/timeline.h"

namespace tavero::orv::services {

using entities::chat::ChatItem;
using entities::chat::ChatItemEntry;
using entities::chat::ChatMessage;
using entities::chat::Conversation;
using entities::chat::LastChatMessage;

ConversationRepository& ConversationRepository::Instance() {
    static ConversationRepository repository;
    return repository;
}

Conversation ConversationRepository::AddConversation(const Conversation& conversation) {
    // Only the participant fields are taken over; a last message carried by the argument is not
    // stored.
    ChatItem item;
    item.userId = conversation.userId;
    item.userName = conversation.userName;
    item.tenant = conversation.tenant;
    state_.AddChatItem(item);
    return conversation;
}

namespace {

// Where a message of that moment goes: after every message of the same or an earlier moment.
std::vector<ChatItemEntry>::iterator PlaceOf(std::vector<ChatItemEntry>& messages,
                                             entities::ChatTimePoint moment) {
    // The binary search needs a list sorted by moment, which inserting at its result preserves.
    // With moments 10, 20, 20, 30, a new 20 gets index 3, behind its equals.
    return std::upper_bound(
        messages.begin(), messages.end(), moment,
        [](entities::ChatTimePoint value, const ChatItemEntry& entry) { return value < entry.moment; });
}

}  // namespace

Conversation ConversationRepository::AddMessage(const ChatMessage& message) {
    ChatItemEntry entry{message.itSent, message.moment, message.displayText, message.message};
    if (auto item = state_.GetChatItem(message.userId, message.tenant)) {
        // A message without a name leaves the stored name as it was.
        if (!message.userName.empty()) {
            item->userName = message.userName;
        }
        item->messages.insert(PlaceOf(item->messages, message.moment), std::move(entry));
    } else {
        ChatItem created;
        created.messages.push_back(std::move(entry));
        created.userId = message.userId;
        created.userName = message.userName;
        created.tenant = message.tenant;
        state_.AddChatItem(created);
    }
    return Conversation(message.userId, message.userName, message.tenant,
                        LastChatMessage(message.itSent, message.message, message.moment));
}

ConversationRepository::StoredMessage ConversationRepository::StoreMessage(ChatMessage& message) {
    const auto item = state_.GetChatItem(message.userId, message.tenant);
    // Position 0 serves both an unknown conversation and a message older than all the stored ones;
    // neither has a previous entry.
    std::size_t position = 0;
    if (item) {
        const auto place = PlaceOf(item->messages, message.moment);
        position = static_cast<std::size_t>(std::distance(item->messages.begin(), place));
    }
    // This points into the vector, so it is used up before AddMessage inserts and may move the
    // elements.
    const ChatItemEntry* previous = position > 0 ? &item->messages[position - 1] : nullptr;
    message.SetShowDate(entities::chat::NeedsTimeLine(previous, message.itSent, message.moment));
    message.AddMomentToMessage();
    AddMessage(message);

    StoredMessage stored;
    stored.position = position;
    // Looked up again because for a first message the earlier lookup gave null and AddMessage has
    // only now created the item.
    const auto storedItem = state_.GetChatItem(message.userId, message.tenant);
    auto& messages = storedItem->messages;
    // The new message now stands at position, so its follower, if there is one, is at position +
    // 1. A message put at index 3 of four makes five, and the entry at index 4 is checked.
    if (position + 1 < messages.size()) {
        ChatItemEntry& next = messages[position + 1];
        // Built from the raw text rather than the shown one, which may already contain a time
        // line.
        ChatMessage rebuilt(next.message, message.userId, message.userName, message.tenant, next.moment,
                            next.itSent);
        rebuilt.SetShowDate(entities::chat::NeedsTimeLine(&messages[position], next.itSent, next.moment));
        rebuilt.AddMomentToMessage();
        // An unchanged text leaves nextText empty, which tells the caller that the follower needs
        // no redraw.
        if (rebuilt.displayText != next.text) {
            next.text = rebuilt.displayText;
            stored.nextText = rebuilt.displayText;
        }
    }
    // The list is sorted, so its last entry is the latest even when the new message went in
    // further up.
    const ChatItemEntry& latest = messages.back();
    stored.conversation = Conversation(message.userId, message.userName, message.tenant,
                                       LastChatMessage(latest.itSent, latest.message, latest.moment));
    return stored;
}

std::vector<ChatItemEntry> ConversationRepository::GetMessages(const Conversation& conversation) {
    spdlog::info("Get messages from conversation: {}, {}", conversation.userId, conversation.tenant);
    if (const auto item = state_.GetChatItem(conversation.userId, conversation.tenant)) {
        // The caller gets a copy, so changing it does not alter the stored list.
        return item->messages;
    }
    return {};
}

std::shared_ptr<const ChatItem> ConversationRepository::FindChatItem(const std::string& userId,
                                                                     const std::string& tenant) {
    return state_.GetChatItem(userId, tenant);
}

}  // namespace tavero::orv::services
