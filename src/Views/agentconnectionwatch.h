#pragma once

// The message key for a request that failed because its hub's connection was lost.
inline constexpr const char* kAgentConnectionLostKey = "ErrorAgentConnectionLost";
