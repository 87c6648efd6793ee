// A chat message a specialist sends (agent message 100): the response text read by
// ChatMessage::deserialize, then shown and stored.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "Communication/hubrecord.h"
#include "Entities/Chat/chatmessage.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::chat_message {

using nlohmann::json;
using tavero::orv::entities::chat::ChatMessage;

namespace {

void ExpectMember(const json& root, const char* key, const std::string& before, const std::string& after) {
    const auto found = root.is_object() ? root.find(key) : root.end();
    if (root.is_object() && found != root.end() && found->is_string()) {
        ORV_FUZZ_CHECK(after == found->get<std::string>());
    } else {
        ORV_FUZZ_CHECK(after == before);
    }
}

}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ChatMessage before("m", "u", "n", "t", {}, false);
    ChatMessage message = before;
    // Nested deeper than the program reads counts as not JSON.
    const json root =
        tavero::orv::communication::NestsDeeperThan(text, tavero::orv::communication::kMaxJsonDepth)
            ? json(json::value_t::discarded)
            : json::parse(text, nullptr, false, false);
    try {
        message.deserialize(text);
    } catch (const json::exception&) {
        // Not JSON: nothing changes.
        ORV_FUZZ_CHECK(root.is_discarded());
        ExpectMember(json(), "Message", before.message, message.message);
        ExpectMember(json(), "UserId", before.userId, message.userId);
        return 0;
    }
    ORV_FUZZ_CHECK(!root.is_discarded());
    ExpectMember(root, "Message", before.message, message.message);
    ExpectMember(root, "Tenant", before.tenant, message.tenant);
    ExpectMember(root, "UserId", before.userId, message.userId);
    ExpectMember(root, "UserName", before.userName, message.userName);

    // Shown with and without its time line.
    message.AddMomentToMessage();
    ORV_FUZZ_CHECK(message.displayText.size() > message.message.size());
    message.SetShowDate(false);
    message.AddMomentToMessage();
    ORV_FUZZ_CHECK(message.displayText == message.message);

    // Stored and sent again as compact JSON: what was read prints (strictly) and reads back.
    const std::string compact = message.serialize().dump(-1, ' ', false, json::error_handler_t::strict);
    ChatMessage again;
    again.deserialize(compact);
    ORV_FUZZ_CHECK(again.message == message.message && again.tenant == message.tenant &&
                   again.userId == message.userId && again.userName == message.userName);
    return 0;
}

}  // namespace orv_fuzz::chat_message
