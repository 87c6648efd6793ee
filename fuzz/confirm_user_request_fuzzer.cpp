// The support-session request (agent message 1900): strict Base64, then a JSON object whose string
// members fill the request.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Communication/hubrecord.h"
#include "Entities/confirmuserrequest.h"
#include "fuzzcheck.h"
#include "fuzztargets.h"

namespace orv_fuzz::confirm_user_request {

using nlohmann::json;
using tavero::orv::entities::ConfirmUserRequest;

namespace {

std::string Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            bits = (bits << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text.push_back(k <= count ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return text;
}

bool IsAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict Base64 as the request defines it, checked character by character.
bool IsStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!IsAlphabet(text[i])) {
            return false;
        }
    }
    return true;
}

void CheckFields(const ConfirmUserRequest& before, const ConfirmUserRequest& after, const json& root) {
    const auto expect = [&](const char* key, const std::string& old, const std::string& now) {
        const auto found = root.is_object() ? root.find(key) : root.end();
        if (root.is_object() && found != root.end() && found->is_string()) {
            ORV_FUZZ_CHECK(now == found->get<std::string>());
        } else {
            ORV_FUZZ_CHECK(now == old);
        }
    };
    expect("Identifier", before.getIdentifier(), after.getIdentifier());
    expect("UserMail", before.getUserMail(), after.getUserMail());
    expect("UserName", before.getUserName(), after.getUserName());
    expect("UserPhone", before.getUserPhone(), after.getUserPhone());
}

// As the program reads it: nested deeper than it allows counts as not JSON.
json ParseAsTheProgram(const std::string& text) {
    if (tavero::orv::communication::NestsDeeperThan(text, tavero::orv::communication::kMaxJsonDepth)) {
        return json(json::value_t::discarded);
    }
    return json::parse(text, nullptr, false);
}

// The window reuses one request for every message: start from a filled one.
void Process(const std::string& decoded) {
    ConfirmUserRequest request(R"({"Identifier":"id-0","UserMail":"m","UserName":"n","UserPhone":"p"})");
    const ConfirmUserRequest before = request;
    const json root = ParseAsTheProgram(decoded);
    try {
        request.FromMessage(decoded);
    } catch (const json::exception&) {
        // Not JSON: refused, and the request keeps what it held.
        ORV_FUZZ_CHECK(root.is_discarded());
        CheckFields(before, request, json());
        return;
    }
    ORV_FUZZ_CHECK(!root.is_discarded());
    CheckFields(before, request, root);
}

// Read as the window does: a whole request from this text alone, or none.
void ReadWhole(const std::string& decoded) {
    const json root = ParseAsTheProgram(decoded);
    bool readable = !root.is_discarded() && root.is_object();
    if (readable) {
        for (const char* key : {"Identifier", "UserMail", "UserName", "UserPhone"}) {
            const auto found = root.find(key);
            readable = readable && (found == root.end() || found->is_string());
        }
        const auto identifier = root.find("Identifier");
        readable = readable && identifier != root.end() && identifier->is_string() &&
                   !identifier->get<std::string>().empty();
    }
    const auto request = ConfirmUserRequest::Read(Encode(decoded));
    ORV_FUZZ_CHECK(request.has_value() == readable);
    if (request) {
        // Nothing from an earlier request: an absent key is an empty field.
        CheckFields(ConfirmUserRequest(), *request, root);
    }
}

}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The input as the agent's text.
    const auto decoded = ConfirmUserRequest::DecodeMessage(input);
    ORV_FUZZ_CHECK(decoded.has_value() == IsStrictBase64(input));
    if (decoded) {
        const std::size_t padding =
            input.empty() ? 0 : (input.back() == '=') + (input.size() > 1 && input[input.size() - 2] == '=');
        ORV_FUZZ_CHECK(decoded->size() == input.size() / 4 * 3 - padding);
        ORV_FUZZ_CHECK(ConfirmUserRequest::DecodeMessage(Encode(*decoded)) == decoded);
        Process(*decoded);
    }

    // The input as the decoded text: any bytes travel through Base64 unchanged.
    const std::string bytes(input);
    ORV_FUZZ_CHECK(ConfirmUserRequest::DecodeMessage(Encode(bytes)) == bytes);
    Process(bytes);
    ReadWhole(bytes);
    return 0;
}

}  // namespace orv_fuzz::confirm_user_request
