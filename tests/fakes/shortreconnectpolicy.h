#pragma once

#include <chrono>
#include <utility>
#include <vector>

#include "Communication/reconnectpolicy.h"

// The program's reconnect policy with the tests' short waits. The cap on attempts a window shrinks
// with them: at the program's minute, the attempts made while an agent is away (more of them on a
// loaded machine, where a case takes longer to start it again) would hold a reconnect back far
// beyond every wait a test allows.
inline tavero::orv::communication::ReconnectPolicy ShortReconnectPolicy(
    std::vector<std::chrono::milliseconds> delays) {
    tavero::orv::communication::ReconnectPolicy policy;
    policy.delays = std::move(delays);
    policy.attemptWindow = std::chrono::milliseconds(500);
    return policy;
}
