/*
 * Builds the records the server writes and judges the first one a client sends. Most builders
 * return JSON, which Frame turns into bytes ending in the separator, while
 * CompletionWithResultFrame goes straight to bytes. The functions keep no state; only RecordReader
 * does, whose carried bytes link one call to the next.
 */
#include "hubprotocol.h"

#include <fmt/format.h>

namespace tavero::orv::agentsim::hubprotocol {

using json = nlohmann::json;

std::vector<std::string> RecordReader::Append(std::string_view bytes) {
    std::vector<std::string> records;
    // Each view is copied into a string because it lapses when the callback returns.
    Feed(bytes, [&records](std::string_view record) { records.emplace_back(record); });
    return records;
}

std::string Frame(const json& record) {
    // Texts typed on the control console may hold broken UTF-8; a record must still go out.
    std::string text = record.dump(-1, ' ', false, json::error_handler_t::replace);
    // The dump escapes control characters inside strings, so this is the only raw separator in the
    // result and a reader cannot cut the record early.
    text.push_back(kRecordSeparator);
    return text;
}

json PushRecord(std::string_view target, int typeCode, std::string_view response) {
    return json{{"type", kInvocation},
                {"target", target},
                {"arguments", json::array({json{{"typeCode", typeCode}, {"response", response}}})}};
}

json CompletionWithResult(std::string_view invocationId, json result) {
    return json{{"type", kCompletion}, {"invocationId", invocationId}, {"result", std::move(result)}};
}

std::string CompletionWithResultFrame(std::string_view invocationId, const json& result) {
    // The members in the order the library writes an object's keys (sorted).
    std::string text = R"({"invocationId":)";
    // Dumping the id as a JSON value adds its quotes and escapes, so an id holding a quote cannot
    // break the record.
    text += json(invocationId).dump(-1, ' ', false, json::error_handler_t::replace);
    text += R"(,"result":)";
    text += result.dump(-1, ' ', false, json::error_handler_t::replace);
    text += R"(,"type":)";
    text += std::to_string(kCompletion);
    text += '}';
    text.push_back(kRecordSeparator);
    return text;
}

json CompletionWithError(std::string_view invocationId, std::string_view error) {
    return json{{"type", kCompletion}, {"invocationId", invocationId}, {"error", error}};
}

json CompletionWithoutResult(std::string_view invocationId) {
    return json{{"type", kCompletion}, {"invocationId", invocationId}};
}

json PingRecord() {
    return json{{"type", kPing}};
}

json CloseRecord(std::optional<std::string> error, bool allowReconnect) {
    // Optional members are left out rather than written as null or false: with no error and no
    // reconnect the record is {"type":7}.
    json record{{"type", kClose}};
    if (error) {
        record["error"] = *error;
    }
    if (allowReconnect) {
        record["allowReconnect"] = true;
    }
    return record;
}

std::optional<std::string> CheckHandshake(std::string_view recordText) {
    // A request the server cannot read gets one generic text, whatever is wrong with it.
    static constexpr std::string_view kUnreadable =
        "An unexpected error occurred during connection handshake.";
    // With exceptions off, broken text yields a discarded value; that is no object, so it gets the
    // same refusal as an array or a number.
    const json request = json::parse(recordText, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) {
        return std::string(kUnreadable);
    }
    const auto protocol = request.find("protocol");
    const auto version = request.find("version");
    if (protocol == request.end() || !protocol->is_string() || version == request.end() ||
        !version->is_number_integer()) {
        return std::string(kUnreadable);
    }
    const auto name = protocol->get<std::string>();
    if (name != "json") {
        return fmt::format("The protocol '{}' is not supported.", name);
    }
    // A server takes every version up to its own (2: stateful reconnect, off unless enabled).
    const auto number = version->get<std::int64_t>();
    // With the limit at 2, versions 1 and 2 pass and 3 is refused with its number in the text.
    if (number > kJsonProtocolVersion) {
        return fmt::format("The server does not support version {} of the 'json' protocol.", number);
    }
    return std::nullopt;
}

}  // namespace tavero::orv::agentsim::hubprotocol
