#pragma once

#include "Communication/agenttimeouts.h"

// The tests' one way to change the process-wide agent waits: for as long as the guard lives (a
// test's body, or a fixture as its first member), with the previous waits put back when it goes.
// Guards nest.
class ScopedAgentTimeouts {
public:
    explicit ScopedAgentTimeouts(int requestSeconds)
        : previous_(tavero::orv::communication::CurrentAgentTimeouts()) {
        tavero::orv::communication::SetAgentTimeouts({requestSeconds});
    }
    ~ScopedAgentTimeouts() { tavero::orv::communication::SetAgentTimeouts(previous_); }

    ScopedAgentTimeouts(const ScopedAgentTimeouts&) = delete;
    ScopedAgentTimeouts& operator=(const ScopedAgentTimeouts&) = delete;

private:
    tavero::orv::communication::AgentTimeouts previous_;
};
