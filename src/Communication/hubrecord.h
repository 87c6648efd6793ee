#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero::orv::communication {

// Reading the records of the SignalR JSON hub protocol: how the agent's bytes become JSON values,
// and the members the agent link dispatches on. Pure functions, so that they can be tried on any
// input away from a socket.

// The longest unfinished record kept between messages. A record may span several WebSocket
// messages, each of which the WebSocket layer bounds on its own; without this, an agent that never
// ends its record would make the link keep every byte it sends.
inline constexpr std::size_t kMaxReceivedRecordBytes = 16 * 1024 * 1024;

// How deeply arrays and objects may nest in any JSON text of the agent's. Its records nest three
// or four levels; a bound keeps every reader, and everything that walks a parsed value
// recursively (serialising, comparing), off a stack the peer could exhaust.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The longest text the link keeps of one pushed message (a chat message's text, a response): the
// largest record the program itself sends. Longer ones are cut on arrival.
inline constexpr std::size_t kMaxIncomingTextBytes = 32 * 1024;

// Parses one JSON text of the agent's (strict, no comments). Throws the JSON library's parse error
// for text that is not JSON, and for text nested deeper than `maxDepth` (found while parsing, before
// anything deeper is built).
nlohmann::json ParseAgentJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// Whether arrays and objects in `text` nest deeper than `maxDepth` (brackets inside strings do
// not count; an unfinished string ends the count). One pass, no recursion; for readers that keep a
// text unparsed.
bool NestsDeeperThan(std::string_view text, std::size_t maxDepth);

// Appends one WebSocket message to `carryOver` (the unfinished record of earlier messages) and
// returns the records it completed, in order; the bytes after the last separator stay in
// `carryOver`. Empty records (adjacent separators) are skipped. Throws the JSON library's parse
// error for a record that is not valid JSON or is nested deeper than kMaxJsonDepth (its
// out_of_range error for a number beyond a double);
// `carryOver` is already up to date then. Throws std::length_error, with `carryOver` emptied and no
// record read, when the unfinished record would grow beyond `maxRecordBytes`.
std::vector<nlohmann::json> TakeRecords(std::string& carryOver, std::string_view message,
                                        std::size_t maxRecordBytes = kMaxReceivedRecordBytes);

// Whether the message's top-level "type" is the number `type`.
bool IsRecordType(const nlohmann::json& message, int type);

// The integer key of a message's top-level "typeCode", when it is a number that fits an int.
// A fractional number is truncated toward zero.
std::optional<int> TypeCodeKey(const nlohmann::json& message);

}  // namespace tavero::orv::communication
