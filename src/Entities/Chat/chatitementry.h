#pragma once

#include <string>

#include "Entities/timeparse.h"

namespace tavero::orv::entities::chat {

// One stored message: its direction, moment, the text shown (with its time line, if any) and the
// text as written, from which the shown text is built again when a message arriving later takes
// its place before this one and so changes whether it needs a time line.
struct ChatItemEntry {
    bool itSent = false;
    ChatTimePoint moment{};
    std::string text;
    std::string message;
};

}  // namespace tavero::orv::entities::chat
