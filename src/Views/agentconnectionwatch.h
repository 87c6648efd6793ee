#pragma once

#include <QString>
#include <exception>

// The message key for a request that failed because its hub's connection was lost.
inline constexpr const char* kAgentConnectionLostKey = "ErrorAgentConnectionLost";

// The message key to show for a failed request: the lost-connection key when the request failed
// because the hub was down, `otherwise` for every other failure.
QString AgentFailureKey(const std::exception& error, const QString& otherwise);
