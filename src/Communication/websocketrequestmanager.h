#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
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

    static constexpr const char* kNotRunningError = "Manager not running";
    static constexpr const char* kKeyInUseError = "invocationId already in use";
    static constexpr const char* kSendFailedError = "Send failed";
    static constexpr const char* kTimeoutError = "Request timeout";
    static constexpr const char* kShuttingDownError = "Manager shutting down";
    // Requests still waiting when Stop() runs fail at once with this text.
    static constexpr const char* kStoppedError = "Manager stopped";
    // Requests still waiting when the connection ends (or the reader gives up on it) fail at once
    // with this text: no answer can reach them any more.
    static constexpr const char* kConnectionLostError = "Connection lost";

    WebSocketRequestManager();
    ~WebSocketRequestManager();

    WebSocketRequestManager(const WebSocketRequestManager&) = delete;
    WebSocketRequestManager& operator=(const WebSocketRequestManager&) = delete;

    // Connects with retries every 500 ms until `deadlineSeconds` have passed, performs the
    // WebSocket and SignalR handshakes on the hub's path and starts the reader and cleaner
    // threads. False when already running, unreachable in time, or the handshake failed.
    bool Start(const std::string& host, std::uint16_t port, HubType hub, int deadlineSeconds);

    // Closes the connection and joins the threads. Returns within about 2 s whatever the agent
    // does. A second call does nothing.
    void Stop();

    bool IsConnected() const;

    // The callback receives, on the reader thread, every message that answers no request.
    void SetUnhandledMessage(UnhandledMessageCallback callback);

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
