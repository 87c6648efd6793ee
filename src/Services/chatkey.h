#pragma once

#include <string>

namespace tavero::orv::services {

// The form in which the halves of a conversation key (userId, tenant) are compared: ASCII white
// space trimmed at both ends, ASCII letters lower-cased; every other byte kept as it is.
std::string NormalizeChatKey(const std::string& text);

// True when both texts are equal under NormalizeChatKey.
bool ChatKeysMatch(const std::string& a, const std::string& b);

}  // namespace tavero::orv::services
