/*
 * Bounds the size of logged outside text, and lowers a thread's log level through a thread-local
 * flag that scopes set and restore.
 */
#include "Communication/linklog.h"

namespace tavero::orv::communication {

namespace {

thread_local bool tQuietAttempt = false;

}  // namespace

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[end] is the first byte left out; for "aé" (3 bytes) cut at 2 it is a continuation byte,
    // so end becomes 1.
    std::size_t end = maxBytes;
    // Back off continuation bytes (10xxxxxx) so that the cut never splits a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string OutsideText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::string cut(CutUtf8(text, maxBytes));
    cut.append("... (").append(std::to_string(text.size())).append(" bytes)");
    return cut;
}

QuietAttemptScope::QuietAttemptScope(bool quiet) : previous_(tQuietAttempt) {
    tQuietAttempt = quiet;
}

QuietAttemptScope::~QuietAttemptScope() {
    // Restoring the saved value keeps an outer quiet scope in force after an inner one.
    tQuietAttempt = previous_;
}

bool AttemptIsQuiet() {
    return tQuietAttempt;
}

spdlog::level::level_enum AttemptLevel(spdlog::level::level_enum level) {
    return tQuietAttempt ? spdlog::level::debug : level;
}

}  // namespace tavero::orv::communication
