#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavero::orv::entities {

// A support-session request as the agent sends it (agent message 1900): Base64 of a UTF-8 JSON
// object with "Identifier", "UserMail", "UserName" and "UserPhone". One request object is reused
// for every message a window receives, so each message only overwrites the fields it carries.
class ConfirmUserRequest {
public:
    ConfirmUserRequest() = default;
    // An empty request on which ProcessDecodedMessage(text) ran; throws like it.
    explicit ConfirmUserRequest(const std::string& decodedText);

    // Strict standard Base64 (RFC 4648 alphabet, padding required): nothing outside the
    // alphabet, white space included, and "=" only where it completes the last group of four.
    // Empty when the text is not such Base64.
    static std::optional<std::string> DecodeMessage(std::string_view base64);

    // The request that `base64` carries, read whole into a fresh record; empty when the text is not
    // strict Base64, what it decodes to is not JSON, or the JSON is not a request: not an object,
    // no non-empty "Identifier" string, or one of the four keys holding something other than a
    // string. A key that is absent gives an empty field. What could not be read is said in
    // `whyNot` (for the log).
    static std::optional<ConfirmUserRequest> Read(std::string_view base64, std::string* whyNot = nullptr);

    void FromMessage(const std::string& decodedText);

    // Parses the decoded JSON; throws nlohmann::json::parse_error when it is not JSON. A root that
    // is not an object changes nothing; each field changes only when its key holds a string.
    void ProcessDecodedMessage(const std::string& decodedText);

    std::string getIdentifier() const { return identifier_; }
    std::string getUserMail() const { return userMail_; }
    std::string getUserName() const { return userName_; }
    std::string getUserPhone() const { return userPhone_; }

private:
    std::string identifier_;
    std::string userMail_;
    std::string userName_;
    std::string userPhone_;
};

}  // namespace tavero::orv::entities
