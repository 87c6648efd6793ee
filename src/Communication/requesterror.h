#pragma once

#include <stdexcept>

namespace tavero::orv::communication {

// Why a request failed. Callers decide on this, never on the text.
enum class RequestFailure {
    NotRunning,      // the manager was never started or has stopped
    KeyInUse,        // a request with the same answer key is already waiting
    SendFailed,      // the record could not be written
    Timeout,         // no answer within the request's time-out
    ShuttingDown,    // the manager is stopping
    Stopped,         // the manager stopped while the request waited
    ConnectionLost,  // the hub's connection ended; nothing can be answered any more
    TooLarge,        // the record is over the size a hub server accepts; nothing was sent
    AgentError,      // the agent answered with a completion that has "error"
};

// A failed request as its future reports it. what() keeps the fixed texts callers log.
class RequestError : public std::runtime_error {
public:
    RequestError(RequestFailure reason, const char* text) : std::runtime_error(text), reason_(reason) {}

    RequestFailure reason() const noexcept { return reason_; }

private:
    RequestFailure reason_;
};

}  // namespace tavero::orv::communication
