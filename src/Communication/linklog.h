#pragma once

#include <spdlog/common.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tavero::orv::communication {

// How much of a text that came from outside (the agent's bytes) one log line may carry. A longer
// text is cut there and its full size is logged instead, so that no peer can make one line, or
// the log, as large as what it sends.
inline constexpr std::size_t kMaxLoggedOutsideBytes = 4 * 1024;

// `text` as it may appear in a log line: whole when it is at most `maxBytes`, otherwise its first
// `maxBytes` (never ending inside a UTF-8 sequence) followed by "... (<size> bytes)".
std::string OutsideText(std::string_view text, std::size_t maxBytes = kMaxLoggedOutsideBytes);

// `text` cut to at most `maxBytes`, never inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// The routine lines of one connection attempt (resolving, connecting, handshaking) and its failure
// are logged at info/warning level the first time; while a hub keeps failing the same way its
// keeper runs the next attempts quietly, and these lines go to debug level instead. The setting
// belongs to the thread that makes the attempt.
class QuietAttemptScope {
public:
    explicit QuietAttemptScope(bool quiet);
    ~QuietAttemptScope();

    QuietAttemptScope(const QuietAttemptScope&) = delete;
    QuietAttemptScope& operator=(const QuietAttemptScope&) = delete;

private:
    bool previous_;
};

bool AttemptIsQuiet();
// `level`, or debug while the calling thread's attempt is quiet.
spdlog::level::level_enum AttemptLevel(spdlog::level::level_enum level);

}  // namespace tavero::orv::communication
