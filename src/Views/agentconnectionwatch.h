#pragma once

#include <QString>
#include <chrono>
#include <exception>
#include <future>
#include <nlohmann/json.hpp>

// The message key for a request that failed because its hub's connection was lost.
inline constexpr const char* kAgentConnectionLostKey = "ErrorAgentConnectionLost";
// The same before the agent was ever reached: nothing was lost, the agent is not there yet.
inline constexpr const char* kAgentNotReachableYetKey = "ErrorAgentNotReachableYet";

// The message key to show for a failed request: the lost-connection key when the request failed
// because the hub was down, `otherwise` for every other failure.
QString AgentFailureKey(const std::exception& error, const QString& otherwise);

// How a wait for an agent answer on the UI thread ended.
enum class AwaitOutcome {
    Answered,   // the future is ready (with a value or a failure)
    TimedOut,   // the deadline passed first
    Abandoned,  // the application is quitting: the wait was ended from outside
};

// Waits for `answer` on the UI thread without freezing it: the window keeps painting and its
// spinner turns, but no user input is delivered meanwhile, so nothing new can be started.
AwaitOutcome AwaitAnswer(const std::future<nlohmann::json>& answer,
                         std::chrono::steady_clock::time_point deadline);
