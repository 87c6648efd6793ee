#pragma once

#include "Entities/Chat/chatitementry.h"
#include "Entities/timeparse.h"

namespace tavero::orv::entities::chat {

// Whether a message shows its time line, given the message just before it in its own
// conversation (null for the first): the first message does, a change of side always does, and
// a message from the same side does when it falls in another clock minute (UTC).
bool NeedsTimeLine(const ChatItemEntry* previous, bool itSent, ChatTimePoint moment);

}  // namespace tavero::orv::entities::chat
