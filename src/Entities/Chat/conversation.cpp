/*
 * Fills a conversation from arguments taken by value and moved into the members, whose names the
 * parameters hide inside the initialisers.
 */
#include "Entities/Chat/conversation.h"

#include <utility>

namespace tavero::orv::entities::chat {

Conversation::Conversation(std::string userId, std::string userName, std::string tenant,
                           LastChatMessage lastMessage)
    : lastMessage(std::move(lastMessage)),
      userId(std::move(userId)),
      userName(std::move(userName)),
      tenant(std::move(tenant)) {}

}  // namespace tavero::orv::entities::chat
