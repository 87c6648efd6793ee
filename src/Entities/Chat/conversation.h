#pragma once

#include <string>

#include "Entities/Chat/lastchatmessage.h"

namespace tavero::orv::entities::chat {

// A conversation with one specialist, identified by (userId, tenant); userName is only shown.
struct Conversation {
    LastChatMessage lastMessage;
    std::string userId;
    std::string userName;
    std::string tenant;

    Conversation() = default;
    Conversation(std::string userId, std::string userName, std::string tenant, LastChatMessage lastMessage);

    std::string getUserId() const { return userId; }
    std::string getUserName() const { return userName; }
    std::string getTenant() const { return tenant; }
    LastChatMessage getLastMessage() const { return lastMessage; }
};

}  // namespace tavero::orv::entities::chat
