#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace tavero::orv::communication {

// The waits before the attempts to open a lost hub again: the first attempt after the first
// wait, and so on; once the list is used up its last wait repeats for ever.
struct ReconnectPolicy {
    std::vector<std::chrono::milliseconds> delays{std::chrono::seconds(0), std::chrono::seconds(2),
                                                  std::chrono::seconds(10), std::chrono::seconds(30)};

    // The wait before attempt `attempt` (0 for the first).
    std::chrono::milliseconds DelayBefore(std::size_t attempt) const;
};

// The process-wide policy the windows use (the waits above unless a test changed them).
ReconnectPolicy CurrentReconnectPolicy();
void SetReconnectPolicy(ReconnectPolicy policy);

}  // namespace tavero::orv::communication
