#pragma once

#include <string>

#include "Entities/timeparse.h"

namespace tavero::orv::entities::chat {

// The summary of a conversation's latest message (raw text, without the time line).
struct LastChatMessage {
    bool itSent = false;
    std::string message;
    ChatTimePoint moment{};

    LastChatMessage() = default;
    LastChatMessage(bool itSent, std::string message, ChatTimePoint moment);

    bool getItSent() { return itSent; }
    std::string getMessage() { return message; }
    ChatTimePoint getMoment() { return moment; }
};

}  // namespace tavero::orv::entities::chat
