#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace tavero::orv::communication {

// The waits before the attempts to open a lost hub again: the first attempt after the first
// wait, and so on; once the list is used up its last wait repeats for ever.
//
// The count of attempts runs on across connections that end soon after they opened, whichever
// way they end (refused, closed at once, handshake refused, dropped, silent), so that an agent
// which accepts and closes at once is not hammered. It starts again from the first wait only
// after a connection has stayed up, which is a matter of time alone: it was still open
// `stableAfter` after it opened (answers on it do not count). Whatever the pattern of drops, no
// more than `maxAttemptsPerWindow` attempts start within any `attemptWindow`.
struct ReconnectPolicy {
    std::vector<std::chrono::milliseconds> delays{std::chrono::seconds(0), std::chrono::seconds(2),
                                                  std::chrono::seconds(10), std::chrono::seconds(30)};
    std::chrono::milliseconds stableAfter{std::chrono::seconds(10)};
    std::size_t maxAttemptsPerWindow = 6;
    std::chrono::milliseconds attemptWindow{std::chrono::minutes(1)};

    // The wait before attempt `attempt` (0 for the first).
    std::chrono::milliseconds DelayBefore(std::size_t attempt) const;
};

// The process-wide policy the windows use (the waits above unless a test changed them).
ReconnectPolicy CurrentReconnectPolicy();
void SetReconnectPolicy(ReconnectPolicy policy);

}  // namespace tavero::orv::communication
