#pragma once

namespace tavero::orv::communication {

// The waits every window uses towards the agent. They are settings rather than literals so that
// tests can run the same code paths with short waits.
struct AgentTimeouts {
    int requestSeconds = 30;  // how long a request waits for its answer
};

// The process-wide values (30 s unless a test changed them).
AgentTimeouts CurrentAgentTimeouts();
void SetAgentTimeouts(const AgentTimeouts& timeouts);

}  // namespace tavero::orv::communication
