#pragma once

#include <stdexcept>

namespace tavero::orv::communication {

// Thrown by a manager's unhandled-message callback (on the reader thread) when the agent sends
// more than its owner can take: the manager ends the connection as it would on a broken socket
// (lost, then the keeper's back-off) instead of logging the message and going on. what() is the
// owner's own text, logged once; it carries no outside text.
class PeerMisbehaviour : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavero::orv::communication
