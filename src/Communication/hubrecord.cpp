#include "Communication/hubrecord.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tavero::orv::communication {

namespace {

constexpr char kRecordSeparator = '\x1e';

}  // namespace

bool NestsDeeperThan(std::string_view text, std::size_t maxDepth) {
    // Only quotes and brackets matter outside strings, and inside a string only its closing quote:
    // the scan jumps from one to the next instead of deciding on every byte, because a pushed
    // record is mostly the text of its strings.
    static constexpr auto kStructural = [] {
        std::array<bool, 256> structural{};
        for (const unsigned char c : std::string_view("\"[]{}")) {
            structural[c] = true;
        }
        return structural;
    }();
    const char* at = text.data();
    const char* const end = at + text.size();
    std::size_t depth = 0;
    while (at != end) {
        const auto c = static_cast<unsigned char>(*at);
        if (!kStructural[c]) {
            ++at;
            continue;
        }
        if (c == '"') {
            // The string ends at the first quote after an even run of backslashes (each pair is one
            // escaped backslash). Every run is counted once, for the quote right after it.
            const char* const opening = at;
            const char* quote = at + 1;
            for (;;) {
                quote =
                    static_cast<const char*>(std::memchr(quote, '"', static_cast<std::size_t>(end - quote)));
                if (quote == nullptr) {
                    return false;  // an unfinished string: nothing after it nests
                }
                std::size_t backslashes = 0;
                for (const char* before = quote; before - 1 > opening && before[-1] == '\\'; --before) {
                    ++backslashes;
                }
                ++quote;
                if (backslashes % 2 == 0) {
                    break;
                }
            }
            at = quote;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return true;
            }
        } else if (depth > 0) {
            --depth;
        }
        ++at;
    }
    return false;
}

namespace {

// Builds the value from the parser's events, and stops at the first array or object nested deeper
// than the bound: the limit costs a counter instead of a pass of its own over the text, and no
// deeper value is ever built. Written on the parser's public event interface only (the library's
// own builder is an internal type whose template changes between its versions).
class DepthLimitedBuilder {
public:
    using json = nlohmann::json;

    DepthLimitedBuilder(json& result, std::size_t maxDepth) : root_(result), maxDepth_(maxDepth) {}

    bool TooDeep() const { return tooDeep_; }

    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(json::number_integer_t value) { return Put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Put(value); }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) { return Put(value); }
    bool string(json::string_t& value) { return Put(std::move(value)); }
    // Binary values exist only in the binary formats, never in JSON text.
    bool binary(json::binary_t& /*value*/) { return false; }
    bool start_object(std::size_t /*elements*/) { return Open(json::object()); }
    bool key(json::string_t& name) {
        // A repeated name keeps its last value, as the library's own parse does.
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t /*elements*/) { return Open(json::array()); }
    bool end_array() { return Close(); }
    // A template as the parser passes the concrete error: a parse error stays a parse error.
    template <class Error>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Error& error) {
        throw error;
    }

private:
    // Places a finished or just opened value where the text has it; returns where it stands. Only
    // the innermost open container grows, so the addresses of the open ones stay valid.
    template <class Value>
    json* Place(Value&& value) {
        if (open_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<Value>(value));
            return &parent.back();
        }
        *member_ = json(std::forward<Value>(value));
        return member_;
    }
    template <class Value>
    bool Put(Value&& value) {
        Place(std::forward<Value>(value));
        return true;
    }
    bool Open(json container) {
        if (open_.size() >= maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(Place(std::move(container)));
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    std::size_t maxDepth_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    bool tooDeep_ = false;
};

}  // namespace

nlohmann::json ParseAgentJson(std::string_view text, std::size_t maxDepth) {
    nlohmann::json result;
    DepthLimitedBuilder builder(result, maxDepth);
    // Strict (nothing after the value) and without comments; a syntax error throws from the builder.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   true, false) ||
        builder.TooDeep()) {
        // A parse error like any other refused text, so that every reader's handling of bad JSON
        // covers it.
        throw nlohmann::json::parse_error::create(101, text.size(),
                                                  "agent JSON of " + std::to_string(text.size()) +
                                                      " bytes nested deeper than " +
                                                      std::to_string(maxDepth) + " levels",
                                                  nullptr);
    }
    return result;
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
