#pragma once

#include <QMetaType>
#include <nlohmann/json.hpp>
#include <string>

#include "Entities/timeparse.h"

namespace tavero::orv::entities::chat {

// One chat message, sent by the workstation user (itSent) or received from a specialist.
// Crosses from the chat hub's reader thread to the UI thread by value.
struct ChatMessage {
    bool itSent = false;
    std::string message;
    ChatTimePoint moment = ChatNow();
    std::string displayText;
    bool showDate = true;
    std::string userId;
    std::string userName;
    std::string tenant;

    ChatMessage() = default;
    ChatMessage(std::string message, std::string userId, std::string userName, std::string tenant,
                ChatTimePoint moment, bool itSent);

    void SetShowDate(bool show);

    // displayText = message, preceded by the time line and a line feed when showDate is set.
    // Always rebuilt from message, so the time line never doubles.
    void AddMomentToMessage();

    // {"Message", "Tenant", "UserId", "UserName"}, all strings; nothing else travels.
    nlohmann::json serialize() const;

    // Copies those four members when present as strings. Throws the JSON parse error on text that
    // is not JSON (and changes nothing); other shapes change nothing.
    void deserialize(const std::string& text);
};

}  // namespace tavero::orv::entities::chat

Q_DECLARE_METATYPE(tavero::orv::entities::chat::ChatMessage)
