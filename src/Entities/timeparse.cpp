/*
 * Converts between chat moments and local-time text through the C calendar functions. Both output
 * formats share one formatter, and the text carries whole seconds only, so a moment's microseconds
 * do not survive in it.
 */
#include "Entities/timeparse.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace tavero::orv::entities {

namespace {

std::string Format(ChatTimePoint moment, const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(moment));
    std::tm local{};
    // The reentrant form: formatting may run on any thread.
    if (localtime_r(&seconds, &local) == nullptr) {
        // A moment the C library cannot break into calendar fields gives an empty text.
        return {};
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, pattern);
    return out.str();
}

}  // namespace

ChatTimePoint ChatNow() {
    // The system clock may tick finer than microseconds; the cast cuts off the rest.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::string TimeParse::TimeToString(ChatTimePoint moment) {
    return Format(moment, "%I:%M %p");
}

std::string TimeParse::ToString(ChatTimePoint moment) {
    return Format(moment, "%Y-%m-%d %H:%M:%S");
}

ChatTimePoint TimeParse::Parse(const std::string& text) {
    std::tm broken{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::get_time(&broken, "%Y-%m-%d %H:%M:%S");
    const std::time_t seconds = std::mktime(&broken);
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(seconds));
}

}  // namespace tavero::orv::entities
