/*
 * Fills the summary from its three arguments; the text is moved, not copied again.
 */
#include "Entities/Chat/lastchatmessage.h"

#include <utility>

namespace tavero::orv::entities::chat {

LastChatMessage::LastChatMessage(bool itSent, std::string message, ChatTimePoint moment)
    : itSent(itSent), message(std::move(message)), moment(moment) {}

}  // namespace tavero::orv::entities::chat
