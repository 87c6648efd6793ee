/*
 * Picks the wait before a reconnect attempt and keeps one process-wide policy, read and replaced
 * as a whole under a mutex.
 */
#include "Communication/reconnectpolicy.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tavero::orv::communication {

namespace {

std::mutex gPolicyMutex;

ReconnectPolicy& Policy() {
    static ReconnectPolicy policy;
    return policy;
}

}  // namespace

std::chrono::milliseconds ReconnectPolicy::DelayBefore(std::size_t attempt) const {
    // The default policy has waits, so this recursion goes one level deep.
    if (delays.empty()) {
        // Never retry in a tight loop, whatever a caller passed.
        return ReconnectPolicy().DelayBefore(attempt);
    }
    // With the four default waits, attempt 7 uses index 3, 30 seconds.
    return delays[std::min(attempt, delays.size() - 1)];
}

ReconnectPolicy CurrentReconnectPolicy() {
    std::lock_guard lock(gPolicyMutex);
    return Policy();
}

void SetReconnectPolicy(ReconnectPolicy policy) {
    std::lock_guard lock(gPolicyMutex);
    Policy() = std::move(policy);
}

}  // namespace tavero::orv::communication
