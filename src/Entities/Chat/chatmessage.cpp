/*
 * Builds the text shown for a chat message and converts the message to and from JSON. The shown
 * text is filled by AddMomentToMessage() alone: construction leaves it empty, and neither
 * SetShowDate() nor deserialize() touches it, so call AddMomentToMessage() after them. Moment,
 * direction and showDate are not part of the JSON, so an object filled by deserialize() keeps the
 * values it had.
 */
#include "Entities/Chat/chatmessage.h"

#include <utility>

#include "Communication/hubrecord.h"

namespace tavero::orv::entities::chat {

namespace communication = tavero::orv::communication;

namespace {

// A missing key or a value of another type leaves the field as it was, so defaults survive.
void CopyIfString(const nlohmann::json& object, const char* key, std::string& field) {
    if (const auto found = object.find(key); found != object.end() && found->is_string()) {
        field = found->get<std::string>();
    }
}

}  // namespace

ChatMessage::ChatMessage(std::string message, std::string userId, std::string userName, std::string tenant,
                         ChatTimePoint moment, bool itSent)
    : itSent(itSent),
      message(std::move(message)),
      moment(moment),
      userId(std::move(userId)),
      userName(std::move(userName)),
      tenant(std::move(tenant)) {}

void ChatMessage::SetShowDate(bool show) {
    showDate = show;
}

void ChatMessage::AddMomentToMessage() {
    if (!showDate) {
        displayText = message;
        return;
    }
    displayText = TimeParse::TimeToString(moment);
    displayText += '\n';
    displayText += message;
}

nlohmann::json ChatMessage::serialize() const {
    nlohmann::json object = nlohmann::json::object();
    object["Message"] = message;
    object["Tenant"] = tenant;
    object["UserId"] = userId;
    object["UserName"] = userName;
    return object;
}

void ChatMessage::deserialize(const std::string& text) {
    const nlohmann::json parsed = communication::ParseAgentJson(text);
    if (!parsed.is_object()) {
        return;
    }
    CopyIfString(parsed, "Message", message);
    CopyIfString(parsed, "Tenant", tenant);
    CopyIfString(parsed, "UserId", userId);
    CopyIfString(parsed, "UserName", userName);
}

}  // namespace tavero::orv::entities::chat
