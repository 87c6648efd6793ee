#pragma once

#include <cstddef>
#include <memory>
#include <optional>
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

    // Stores the message (its displayText as built by the caller) at the place of its moment,
    // after the messages of the same moment, and returns the conversation it now summarises: the
    // message's participant fields and raw text.
    entities::chat::Conversation AddMessage(const entities::chat::ChatMessage& message);

    struct StoredMessage {
        // The conversation with its latest message, which is not this one when this one is older.
        entities::chat::Conversation conversation;
        // Where the message now stands among the conversation's messages.
        std::size_t position = 0;
        // The new shown text of the message after it, when this one changed its time line.
        std::optional<std::string> nextText;
    };

    // Gives the message the time line its place in its conversation asks for (built into its
    // displayText), stores it there, and mends the time line of the message that follows it.
    StoredMessage StoreMessage(entities::chat::ChatMessage& message);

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
