#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <cstdint>

#include "Communication/agenttimeouts.h"

namespace configtest {

// Processes events until `done` holds or the deadline passes; returns whether it held.
template <typename Predicate>
bool WaitFor(Predicate done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A loopback port nobody listens on (taken from the system, then released).
inline std::uint16_t UnusedLoopbackPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const auto port = static_cast<std::uint16_t>(server.serverPort());
    server.close();
    return port;
}

// Shortens the agent waits for one test and restores the previous ones afterwards.
class ScopedAgentTimeouts {
public:
    ScopedAgentTimeouts(int connectionWindowSeconds, int requestSeconds)
        : previous_(tavero::orv::communication::CurrentAgentTimeouts()) {
        tavero::orv::communication::SetAgentTimeouts({connectionWindowSeconds, requestSeconds});
    }
    ~ScopedAgentTimeouts() { tavero::orv::communication::SetAgentTimeouts(previous_); }

    ScopedAgentTimeouts(const ScopedAgentTimeouts&) = delete;
    ScopedAgentTimeouts& operator=(const ScopedAgentTimeouts&) = delete;

private:
    tavero::orv::communication::AgentTimeouts previous_;
};

}  // namespace configtest
