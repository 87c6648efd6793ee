#pragma once

// The message key for a request that failed because its hub's connection was lost.
inline constexpr const char* kAgentConnectionLostKey = "ErrorAgentConnectionLost";
// The same before the agent was ever reached: nothing was lost, the agent is not there yet.
inline constexpr const char* kAgentNotReachableYetKey = "ErrorAgentNotReachableYet";
