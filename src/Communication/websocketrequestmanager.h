#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "Communication/hubtype.h"

namespace tavero::orv::communication {

// The request/answer channel to one agent hub. Always held by std::shared_ptr (the store and the
// windows share it). Answers arrive through futures; failures arrive as std::runtime_error from
// the future with fixed texts (see the k...Error constants).
class WebSocketRequestManager {
public:
    using json = nlohmann::json;
    using UnhandledMessageCallback = std::function<void(const json&)>;
    using ConnectionLostCallback = std::function<void()>;

    static constexpr const char* kNotRunningError = "Manager not running";
    static constexpr const char* kKeyInUseError = "invocationId already in use";
    static constexpr const char* kSendFailedError = "Send failed";
    static constexpr const char* kTimeoutError = "Request timeout";
    static constexpr const char* kShuttingDownError = "Manager shutting down";
    // Requests still waiting when Stop() runs fail at once with this text.
    static constexpr const char* kStoppedError = "Manager stopped";
    // The connection ended under a running manager (the agent restarted, the socket broke, a
    // record could not be read): nothing can be answered any more, so waiting requests and every
    // later one fail at once with this text instead of at their time-out.
    static constexpr const char* kConnectionLostError = "Connection lost";

    // True for the failure a request gets when its hub's connection was lost.
    static bool IsConnectionLost(const std::exception& error);

    WebSocketRequestManager();
    ~WebSocketRequestManager();

    WebSocketRequestManager(const WebSocketRequestManager&) = delete;
    WebSocketRequestManager& operator=(const WebSocketRequestManager&) = delete;

    // Connects with retries every 500 ms until `deadlineSeconds` have passed, performs the
    // WebSocket and SignalR handshakes on the hub's path and starts the reader and cleaner
    // threads. False when already running, unreachable in time, or the handshake failed.
    bool Start(const std::string& host, std::uint16_t port, HubType hub, int deadlineSeconds);

    // Closes the connection and joins the threads. Returns within about 2 s whatever the agent
    // does. A second call does nothing. May be called from another thread while Start() is
    // connecting: that Start() then gives up and returns false. A stopped manager, or one
    // stopped before it was started, never starts.
    void Stop();

    bool IsConnected() const;

    // The callback receives, on the reader thread, every message that answers no request.
    void SetUnhandledMessage(UnhandledMessageCallback callback);

    // Called once, on the reader thread, when the reader ends while the manager runs (not after
    // Stop()). When the connection has already ended, it is called at once on the caller's thread.
    void SetConnectionLost(ConnectionLostCallback callback);

    // Sends `request` as the single argument of an invocation of `target`; the future yields the
    // completion record that answers it (completions are matched oldest request first).
    std::future<json> SendRequestWithResult(json request, std::string_view target, int timeoutSeconds);

    // As above, but answered by any message whose top-level "typeCode" equals `key`.
    std::future<json> SendRequest(json request, int key, std::string_view target, int timeoutSeconds);

private:
    // Implementation members are the communication layer's own business; see the .cpp.
    struct Impl;
    // Shared with the reader and cleaner threads (see the .cpp).
    std::shared_ptr<Impl> impl_;
};

}  // namespace tavero::orv::communication
