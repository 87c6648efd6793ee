#include "Services/conversationrepository.h"

#include <spdlog/spdlog.h>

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
    ChatItem item;
    item.userId = conversation.userId;
    item.userName = conversation.userName;
    item.tenant = conversation.tenant;
    state_.AddChatItem(item);
    return conversation;
}

Conversation ConversationRepository::AddMessage(const ChatMessage& message) {
    ChatItemEntry entry{message.itSent, message.moment, message.displayText};
    if (auto item = state_.GetChatItem(message.userId, message.tenant)) {
        if (!message.userName.empty()) {
            item->userName = message.userName;
        }
        item->messages.push_back(std::move(entry));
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

std::vector<ChatItemEntry> ConversationRepository::GetMessages(const Conversation& conversation) {
    spdlog::info("Get messages from conversation: {}, {}", conversation.userId, conversation.tenant);
    if (const auto item = state_.GetChatItem(conversation.userId, conversation.tenant)) {
        return item->messages;
    }
    return {};
}

std::shared_ptr<const ChatItem> ConversationRepository::FindChatItem(const std::string& userId,
                                                                     const std::string& tenant) {
    return state_.GetChatItem(userId, tenant);
}

}  // namespace tavero::orv::services
