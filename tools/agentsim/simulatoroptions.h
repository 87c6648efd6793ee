#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavero::orv::agentsim {

// How the simulated agent behaves on the wire. The defaults are those of a real hub server.
struct SimulatorOptions {
    // Listening port on 127.0.0.1; 0 takes a free port (see AgentSimulator::Port()).
    std::uint16_t port = 0;
    // A ping record goes out after this long without output; zero disables it.
    std::chrono::milliseconds keepAliveInterval{15000};
    // A connection without a handshake request after this long is refused.
    std::chrono::milliseconds handshakeTimeout{15000};
    // A client that has sent a ping record and then nothing for this long is disconnected.
    std::chrono::milliseconds clientTimeout{30000};
    // A client record above this size ends the connection with a close record.
    std::size_t maximumClientRecordBytes = 32 * 1024;
    // How long a specialist takes to answer a chat message.
    std::chrono::milliseconds specialistReplyDelay{300};
    // Records written in one go share a WebSocket message (as a real server does).
    bool coalesceRecords = true;
    // Every outgoing message is cut in two inside its first record. Official clients reject
    // this; the workstation's own client must cope with it.
    bool splitRecords = false;
    // Every new connection is greeted with the state (user hub) or chat availability (chat hub).
    // An agent may also leave it out and tell only what changes.
    bool greet = true;
};

}  // namespace tavero::orv::agentsim
