#pragma once

#include <QApplication>

#include "Communication/agenttimeouts.h"
#include "fakes/freeport.h"
#include "fakes/waitfor.h"

namespace configtest {

using ::UnusedLoopbackPort;
using ::WaitFor;

// Shortens the agent waits for one test and restores the previous ones afterwards.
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

}  // namespace configtest
