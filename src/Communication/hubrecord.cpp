#include "Communication/hubrecord.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tavero::orv::communication {

namespace {

constexpr char kRecordSeparator = '\x1e';

}  // namespace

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
    // The common case (nothing carried over) parses straight from the message.
    std::string joined;
    std::string_view text = message;
    if (!carryOver.empty()) {
        joined = std::move(carryOver);
        joined.append(message);
        text = joined;
    }
    carryOver.clear();

    const auto lastSeparator = text.rfind(kRecordSeparator);
    if (lastSeparator == std::string_view::npos) {
        carryOver.assign(text);
        return values;
    }
    carryOver.assign(text.substr(lastSeparator + 1));

    std::string_view complete = text.substr(0, lastSeparator + 1);
    while (!complete.empty()) {
        const auto separator = complete.find(kRecordSeparator);
        const std::string_view piece = complete.substr(0, separator);
        complete.remove_prefix(separator + 1);
        if (!piece.empty()) {
            values.push_back(nlohmann::json::parse(piece.begin(), piece.end(), nullptr, true, false));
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
