/*
 * Decides on a time line by comparing a message with its predecessor.
 */
#include "Entities/Chat/timeline.h"

#include <cstdint>

namespace tavero::orv::entities::chat {

namespace {

// 59'999'999 ticks give 0 and 60'000'000 give 1, so messages one tick apart can differ.
std::int64_t MinuteOf(ChatTimePoint moment) {
    return moment.time_since_epoch().count() / 60'000'000;
}

}  // namespace

bool NeedsTimeLine(const ChatItemEntry* previous, bool itSent, ChatTimePoint moment) {
    if (previous == nullptr || previous->itSent != itSent) {
        return true;
    }
    return MinuteOf(previous->moment) != MinuteOf(moment);
}

}  // namespace tavero::orv::entities::chat
