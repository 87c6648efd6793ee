/*
 * Turns the port text into a number, or falls back to the default with a warning.
 */
#include "agentport.h"

#include <spdlog/spdlog.h>

#include "applicationconstants.h"

namespace tavero::orv {

int ResolveAgentPort(const QString& value) {
    bool ok = false;
    const int port = value.toInt(&ok, 10);
    // "70000" parses but exceeds 65535, so it ends at the default 5050, just as "abc" does.
    if (ok && port >= kMinAgentPort && port <= kMaxAgentPort) {
        spdlog::info("Communication agent port from environment {}", port);
        return port;
    }
    spdlog::warn("{} is missing, invalid, or out of range ({}-{}). Using default port {}",
                 kLynLocalCommunicationPortEnvVar, kMinAgentPort, kMaxAgentPort, kDefaultAgentPort);
    return kDefaultAgentPort;
}

}  // namespace tavero::orv
