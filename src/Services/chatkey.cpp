/*
 * Brings a text into its comparison form by trimming a copy between two indexes and then
 * lower-casing it, so that "\tBob \n" becomes "bob" and matches "BOB".
 */
#include "Services/chatkey.h"

#include <locale>

namespace tavero::orv::services {

namespace {

bool IsAsciiSpace(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

std::string NormalizeChatKey(const std::string& text) {
    // The end is narrowed first; for a text of white space alone it reaches 0, the second loop
    // never runs and the key is empty.
    std::size_t end = text.size();
    while (end > 0 && IsAsciiSpace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && IsAsciiSpace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    std::string key = text.substr(begin, end - begin);
    // The classic locale keeps keys independent of the global locale.
    const std::locale& classic = std::locale::classic();
    for (char& byte : key) {
        // Bytes of multi-byte characters must not be handed to the locale as negative chars.
        if (static_cast<unsigned char>(byte) < 0x80) {
            byte = std::tolower(byte, classic);
        }
    }
    return key;
}

bool ChatKeysMatch(const std::string& a, const std::string& b) {
    return NormalizeChatKey(a) == NormalizeChatKey(b);
}

}  // namespace tavero::orv::services
