#pragma once

#include <chrono>
#include <string>

namespace tavero::orv::entities {

// Every chat moment: wall-clock time with microsecond resolution.
using ChatTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current time as a chat moment.
ChatTimePoint ChatNow();

// Time texts of the chat, in the machine's local time zone. Formatting always uses the classic
// locale so that the AM/PM marker does not follow the user's language.
class TimeParse {
public:
    // "%I:%M %p", for example "03:07 PM".
    static std::string TimeToString(ChatTimePoint moment);
    // "%Y-%m-%d %H:%M:%S", for example "2024-03-05 15:07:09".
    static std::string ToString(ChatTimePoint moment);
    // Reads "%Y-%m-%d %H:%M:%S". Reports no failure: fields it could not read stay 0.
    static ChatTimePoint Parse(const std::string& text);
};

}  // namespace tavero::orv::entities
