#pragma once

#include <string>
#include <vector>

#include "Entities/Chat/chatitementry.h"

namespace tavero::orv::entities::chat {

// A conversation as the in-memory store keeps it, messages oldest first.
struct ChatItem {
    std::vector<ChatItemEntry> messages;
    std::string userId;
    std::string userName;
    std::string tenant;
};

}  // namespace tavero::orv::entities::chat
