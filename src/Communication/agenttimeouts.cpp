#include "Communication/agenttimeouts.h"

#include <atomic>

namespace tavero::orv::communication {

namespace {
std::atomic<int> gConnectionWindowSeconds{90};
std::atomic<int> gRequestSeconds{30};
}  // namespace

AgentTimeouts CurrentAgentTimeouts() {
    return AgentTimeouts{gConnectionWindowSeconds.load(), gRequestSeconds.load()};
}

void SetAgentTimeouts(const AgentTimeouts& timeouts) {
    gConnectionWindowSeconds.store(timeouts.connectionWindowSeconds);
    gRequestSeconds.store(timeouts.requestSeconds);
}

}  // namespace tavero::orv::communication
