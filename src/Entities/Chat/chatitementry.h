#pragma once

#include <string>

#include "Entities/timeparse.h"

namespace tavero::orv::entities::chat {

// One stored message: its direction, moment and the text shown (with its time line, if any).
struct ChatItemEntry {
    bool itSent = false;
    ChatTimePoint moment{};
    std::string text;
};

}  // namespace tavero::orv::entities::chat
