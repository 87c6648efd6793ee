/*
 * Turns Base64 text into a user request. Read() is the strict path: it decodes with
 * DecodeMessage(), checks the shape of the JSON, fills the fields and then demands an identifier.
 * The text constructor and FromMessage() take text that is already decoded and skip those checks,
 * so a member of the wrong type is passed over without notice. Both routes fill the fields through
 * ProcessDecodedMessage().
 */
#include "Entities/confirmuserrequest.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "Communication/hubrecord.h"

namespace tavero::orv::entities {

namespace communication = tavero::orv::communication;

namespace {

constexpr int kInvalid = -1;
constexpr int kPadding = -2;

// Covers all 256 byte values, so a lookup needs no range check: 'A' gives 0, 'a' 26, '0' 52 and
// '/' 63, '=' gives kPadding and the rest kInvalid.
constexpr std::array<int, 256> MakeDecodingTable() {
    std::array<int, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    table[static_cast<unsigned char>('=')] = kPadding;
    return table;
}

constexpr std::array<int, 256> kDecodingTable = MakeDecodingTable();

// An absent or non-string member keeps the field's earlier value, also when FromMessage() refills
// an object.
void TakeString(const nlohmann::json& object, const char* key, std::string& field) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_string()) {
        field = found->get<std::string>();
    }
}

}  // namespace

ConfirmUserRequest::ConfirmUserRequest(const std::string& decodedText) {
    ProcessDecodedMessage(decodedText);
}

// Empty input passes the length test, skips the loop and yields an empty string, not nullopt.
std::optional<std::string> ConfirmUserRequest::DecodeMessage(std::string_view base64) {
    if (base64.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string decoded;
    decoded.reserve(base64.size() / 4 * 3);
    for (std::size_t group = 0; group < base64.size(); group += 4) {
        const bool lastGroup = group + 4 == base64.size();
        std::array<int, 4> sextets{};
        int padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Where char is signed, bytes from 0x80 up would index before the table without the
            // cast.
            const int value = kDecodingTable[static_cast<unsigned char>(base64[group + i])];
            if (value == kInvalid) {
                return std::nullopt;
            }
            if (value == kPadding) {
                // "=" may only fill the last one or two places of the last group.
                if (!lastGroup || i < 2) {
                    return std::nullopt;
                }
                ++padding;
                sextets[i] = 0;
                continue;
            }
            if (padding > 0) {
                return std::nullopt;  // data after padding
            }
            sextets[i] = value;
        }
        // Four 6-bit values make 24 bits, split into three bytes: "TWFu" gives 19, 22, 5, 46 and
        // so 77, 97, 110. Each padding sign drops one byte from the end: "TQ==" gives only 77.
        const unsigned bits = (static_cast<unsigned>(sextets[0]) << 18) |
                              (static_cast<unsigned>(sextets[1]) << 12) |
                              (static_cast<unsigned>(sextets[2]) << 6) | static_cast<unsigned>(sextets[3]);
        decoded.push_back(static_cast<char>((bits >> 16) & 0xFF));
        if (padding < 2) {
            decoded.push_back(static_cast<char>((bits >> 8) & 0xFF));
        }
        if (padding < 1) {
            decoded.push_back(static_cast<char>(bits & 0xFF));
        }
    }
    return decoded;
}

std::optional<ConfirmUserRequest> ConfirmUserRequest::Read(std::string_view base64, std::string* whyNot) {
    // whyNot may be null; it is written only on failure and keeps its old content on success.
    const auto fail = [whyNot](std::string reason) -> std::optional<ConfirmUserRequest> {
        if (whyNot != nullptr) {
            *whyNot = std::move(reason);
        }
        return std::nullopt;
    };
    const auto decoded = DecodeMessage(base64);
    if (!decoded) {
        return fail("not Base64");
    }
    nlohmann::json root;
    try {
        root = communication::ParseAgentJson(*decoded);
    } catch (const nlohmann::json::exception& error) {
        return fail(std::string("not JSON: ") + error.what());
    }
    if (!root.is_object()) {
        return fail("not a JSON object");
    }
    // Checked before the fields are filled, because TakeString() would skip a wrong type silently
    // and the reason could not name the member. A missing member passes here.
    for (const char* key : {"Identifier", "UserMail", "UserName", "UserPhone"}) {
        const auto found = root.find(key);
        if (found != root.end() && !found->is_string()) {
            return fail(std::string("\"") + key + "\" is not a string");
        }
    }
    ConfirmUserRequest request;
    request.ProcessDecodedMessage(*decoded);
    if (request.identifier_.empty()) {
        // The answer names the request by it: without one, no answer could be given.
        return fail("no \"Identifier\"");
    }
    return request;
}

void ConfirmUserRequest::FromMessage(const std::string& decodedText) {
    ProcessDecodedMessage(decodedText);
}

void ConfirmUserRequest::ProcessDecodedMessage(const std::string& decodedText) {
    const nlohmann::json root = communication::ParseAgentJson(decodedText);
    if (!root.is_object()) {
        return;
    }
    TakeString(root, "Identifier", identifier_);
    TakeString(root, "UserMail", userMail_);
    TakeString(root, "UserName", userName_);
    TakeString(root, "UserPhone", userPhone_);
}

}  // namespace tavero::orv::entities
