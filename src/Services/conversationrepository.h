#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Entities/Chat/chatitementry.h"
#include "Entities/Chat/chatmessage.h"
#include "Entities/Chat/conversation.h"
#include "Services/appstatemanager.h"

namespace tavero::orv::services {

// Every conversation and message of the current run, in memory only. Used from the UI thread only.
class ConversationRepository {
public:
    static ConversationRepository& Instance();

    // Registers an empty conversation unless one with the same key exists; returns the argument.
    entities::chat::Conversation AddConversation(const entities::chat::Conversation& conversation);

    // Stores the message (its displayText as built by the caller) and returns the conversation it
    // now summarises: the message's participant fields and raw text.
    entities::chat::Conversation AddMessage(const entities::chat::ChatMessage& message);

    // The stored entries of the conversation, oldest first; empty when it is unknown.
    std::vector<entities::chat::ChatItemEntry> GetMessages(const entities::chat::Conversation& conversation);

    // The stored conversation of that key, or null (read-only view for diagnostics and tests).
    std::shared_ptr<const entities::chat::ChatItem> FindChatItem(const std::string& userId,
                                                                 const std::string& tenant);

    // The program uses Instance(); tests build their own empty stores.
    ConversationRepository() = default;
    ConversationRepository(const ConversationRepository&) = delete;
    ConversationRepository& operator=(const ConversationRepository&) = delete;

private:
    AppStateManager state_;
};

}  // namespace tavero::orv::services
