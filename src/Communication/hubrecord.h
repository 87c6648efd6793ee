#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero::orv::communication {

// Reading the records of the SignalR JSON hub protocol: how the agent's bytes become JSON values,
// and the members the agent link dispatches on. Pure functions, so that they can be tried on any
// input away from a socket.

// Appends one WebSocket message to `carryOver` (the unfinished record of earlier messages) and
// returns the records it completed, in order; the bytes after the last separator stay in
// `carryOver`. Empty records (adjacent separators) are skipped. Throws the JSON library's parse
// error for a record that is not valid JSON (its out_of_range error for a number beyond a double);
// `carryOver` is already up to date then.
std::vector<nlohmann::json> TakeRecords(std::string& carryOver, std::string_view message);

// Whether the message's top-level "type" is the number `type`.
bool IsRecordType(const nlohmann::json& message, int type);

// The integer key of a message's top-level "typeCode", when it is a number that fits an int.
// A fractional number is truncated toward zero.
std::optional<int> TypeCodeKey(const nlohmann::json& message);

}  // namespace tavero::orv::communication
