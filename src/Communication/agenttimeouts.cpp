/*
 * Keeps the request wait in one process-wide atomic, so threads can read and change it without a
 * lock.
 */
#include "Communication/agenttimeouts.h"

#include <atomic>

namespace tavero::orv::communication {

namespace {
std::atomic<int> gRequestSeconds{30};
}  // namespace

AgentTimeouts CurrentAgentTimeouts() {
    return AgentTimeouts{gRequestSeconds.load()};
}

void SetAgentTimeouts(const AgentTimeouts& timeouts) {
    gRequestSeconds.store(timeouts.requestSeconds);
}

}  // namespace tavero::orv::communication
