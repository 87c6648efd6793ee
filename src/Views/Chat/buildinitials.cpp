#include "Views/Chat/buildinitials.h"

namespace {

bool IsWordByte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_';
}

}  // namespace

std::string BuildInitials(const std::string& text) {
    // One pass over the bytes with no state beyond the two letters: names come from outside and
    // may be of any length.
    char first = 0;
    char last = 0;
    bool inWord = false;
    for (const char byte : text) {
        const bool wordByte = IsWordByte(byte);
        if (wordByte && !inWord) {
            if (first == 0) {
                first = byte;
            }
            last = byte;
        }
        inWord = wordByte;
    }
    if (first == 0) {
        return "##";
    }
    return std::string{first, last};
}
