#include "Communication/hubrecord.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tavero::orv::communication {

namespace {

constexpr char kRecordSeparator = '\x1e';

}  // namespace

bool NestsDeeperThan(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) {
                    return true;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

nlohmann::json ParseAgentJson(std::string_view text, std::size_t maxDepth) {
    if (NestsDeeperThan(text, maxDepth)) {
        // A parse error like any other refused text, so that every reader's handling of bad JSON
        // covers it.
        throw nlohmann::json::parse_error::create(101, text.size(),
                                                  "agent JSON of " + std::to_string(text.size()) +
                                                      " bytes nested deeper than " +
                                                      std::to_string(maxDepth) + " levels",
                                                  nullptr);
    }
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
}

std::vector<nlohmann::json> TakeRecords(std::string& carryOver, std::string_view message,
                                        std::size_t maxRecordBytes) {
    std::vector<nlohmann::json> values;
    // Checked before anything is joined, so that the bytes are never held at all.
    const auto separatorInMessage = message.rfind(kRecordSeparator);
    const std::size_t unfinished = separatorInMessage == std::string_view::npos
                                       ? carryOver.size() + message.size()
                                       : message.size() - separatorInMessage - 1;
    if (unfinished > maxRecordBytes) {
        carryOver.clear();
        carryOver.shrink_to_fit();
        throw std::length_error("agent record longer than " + std::to_string(maxRecordBytes) + " bytes");
    }
    if (separatorInMessage == std::string_view::npos) {
        // Still unfinished: appended in place, so that a record split into many small messages
        // costs its length once, not once per message.
        carryOver.append(message);
        return values;
    }

    // The first record of the message may finish the carried-over one; every other record lies
    // whole inside the message and is parsed from it directly.
    std::string_view complete = message.substr(0, separatorInMessage + 1);
    std::string first;
    const auto firstSeparator = complete.find(kRecordSeparator);
    if (!carryOver.empty()) {
        first = std::move(carryOver);
        first.append(complete.substr(0, firstSeparator));
    } else {
        first.assign(complete.substr(0, firstSeparator));
    }
    complete.remove_prefix(firstSeparator + 1);
    carryOver.assign(message.substr(separatorInMessage + 1));
    if (carryOver.capacity() > 2 * kMaxIncomingTextBytes && carryOver.size() < carryOver.capacity() / 4) {
        // A large record is done with: its memory goes back.
        carryOver.shrink_to_fit();
    }

    if (!first.empty()) {
        values.push_back(ParseAgentJson(first));
    }
    std::string().swap(first);
    while (!complete.empty()) {
        const auto separator = complete.find(kRecordSeparator);
        const std::string_view piece = complete.substr(0, separator);
        complete.remove_prefix(separator + 1);
        if (!piece.empty()) {
            values.push_back(ParseAgentJson(piece));
        }
    }
    return values;
}

bool IsRecordType(const nlohmann::json& message, int type) {
    if (!message.is_object()) {
        return false;
    }
    const auto found = message.find("type");
    return found != message.end() && found->is_number() && *found == type;
}

std::optional<int> TypeCodeKey(const nlohmann::json& message) {
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto found = message.find("typeCode");
    if (found == message.end() || !found->is_number()) {
        return std::nullopt;
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        if (!(value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
              value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace tavero::orv::communication
