#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "Communication/hubtype.h"
#include "Communication/requesterror.h"

namespace tavero::orv::communication {

// What one request of the callback form came to: its completion record, or why it failed.
struct RequestOutcome {
    nlohmann::json completion;              // null on failure
    std::optional<RequestFailure> failure;  // empty: the completion arrived without "error"
    std::string errorText;                  // the failure's fixed text, or the agent's "error" text
};

// The request/answer channel to one agent hub. Always held by std::shared_ptr (its keeper and the
// session's requests in flight share it). Answers arrive through a callback (SendRequest with
// `done`, the form the session uses) or a future; a future's failure is a RequestError (a
// std::runtime_error) with its reason and a fixed text (the k...Error constants).
class WebSocketRequestManager {
public:
    using json = nlohmann::json;
    using UnhandledMessageCallback = std::function<void(const json&)>;
    using ConnectionLostCallback = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    using CompletionCallback = std::function<void(RequestOutcome)>;

    // Waits of the link. Settings rather than literals so that tests run the same paths quickly.
    struct Options {
        // How long Start() waits for the agent's answer to the protocol handshake.
        std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(30)};
        // An agent need not answer the handshake: when nothing at all has arrived this long after
        // it, the connection counts as up, and its first record is judged when it comes (an
        // answer with "error" then ends it). Zero waits the whole handshake time-out for an answer.
        std::chrono::milliseconds handshakeSilence{std::chrono::seconds(2)};
        // After this long without a message or a pong from the agent, the link sends a WebSocket
        // ping (agents need not send pings of their own). Zero sends none.
        std::chrono::milliseconds keepAliveInterval{std::chrono::seconds(15)};
        // A connection from which neither a message nor a pong has arrived for this long is lost.
        // Zero turns the watch off.
        std::chrono::milliseconds serverTimeout{std::chrono::seconds(30)};
        // A frame not written within this long of being sent ends the connection (the agent does
        // not read).
        std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
    };
    // The options of managers made with the default constructor (the values above unless a
    // test changed them).
    static Options DefaultOptions();
    static void SetDefaultOptions(const Options& options);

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
    // The record would be over WebSocketClient::kMaxSentRecordBytes, over which a hub server closes
    // the connection: nothing is sent and the connection stays up.
    static constexpr const char* kTooLargeError = "Request too large to send";
    // An error completion whose "error" text is empty.
    static constexpr const char* kAgentError = "The agent answered with an error";
    // The agent's "error" text is kept up to this many bytes (cut on a character boundary).
    static constexpr std::size_t kMaxAgentErrorBytes = 4096;

    // The "error" text of an error completion as callers get it: a string as is, anything else as
    // JSON, cut to kMaxAgentErrorBytes; kAgentError when empty.
    static std::string AgentErrorText(const json& completion);

    // The fixed text of a failure reason.
    static const char* FailureText(RequestFailure reason);

    // True for the failure a request gets when its hub's connection was lost.
    static bool IsConnectionLost(const std::exception& error);

    WebSocketRequestManager();
    explicit WebSocketRequestManager(Options options);
    ~WebSocketRequestManager();

    WebSocketRequestManager(const WebSocketRequestManager&) = delete;
    WebSocketRequestManager& operator=(const WebSocketRequestManager&) = delete;

    // Connects with retries every 500 ms until `deadlineSeconds` have passed, performs the
    // WebSocket and SignalR handshakes on the hub's path, judges the agent's answer and starts the
    // reader and cleaner threads. Any JSON object without "error" is a welcome; nothing at all
    // within the handshake silence counts as one too (see Options). False when already running,
    // unreachable in time, or the handshake failed or was refused ({"error": ...}, whose text is
    // logged).
    bool Start(const std::string& host, std::uint16_t port, HubType hub, int deadlineSeconds);

    // Closes the connection and joins the threads. Returns within about 2 s whatever the agent
    // does. A second call does nothing. May be called from another thread while Start() is
    // connecting: that Start() then gives up and returns false. A stopped manager, or one
    // stopped before it was started, never starts.
    void Stop();

    bool IsConnected() const;

    // How the connection fared, for deciding whether it stayed up: requests answered so far, and
    // when the latest message arrived from the agent (the handshake answer counts; empty before).
    std::uint64_t AnsweredRequests() const;
    std::optional<Clock::time_point> LastArrival() const;
    // Frames sent but not yet wholly written to the agent (the one being written included): more
    // than a few while the agent does not read.
    std::size_t UnwrittenFrames() const;
    // Why the last Start() failed, in words that are the same each time it fails the same way
    // (empty after a success).
    std::string StartFailure() const;

    // The callback receives, on the reader thread, every message that answers no request. One
    // that throws PeerMisbehaviour ends the connection: nothing more of it is read, and it is lost.
    void SetUnhandledMessage(UnhandledMessageCallback callback);

    // Called once, on the reader thread, when the reader ends while the manager runs (not after
    // Stop()): the connection broke, or nothing arrived for the server time-out. When the
    // connection has already ended, it is called at once on the caller's thread.
    void SetConnectionLost(ConnectionLostCallback callback);

    // Sends `request` as the single argument of an invocation of `target`; the future yields the
    // completion record that answers it (completions are matched oldest request first).
    std::future<json> SendRequestWithResult(json request, std::string_view target, int timeoutSeconds);

    // The same without a future: `done` is called exactly once, on the reader thread (the
    // completion), the cleaner thread (the time-out), the thread that stops the manager, or at
    // once on the caller's thread when the request cannot be sent. A completion with "error"
    // fails the request with AgentError and the agent's text. `done` must only hand over (post),
    // never block on the caller's thread.
    void SendRequestWithResult(json request, std::string_view target, int timeoutSeconds,
                               CompletionCallback done);

    // As above, but answered by any message whose top-level "typeCode" equals `key`.
    std::future<json> SendRequest(json request, int key, std::string_view target, int timeoutSeconds);

private:
    // Implementation members are the communication layer's own business; see the .cpp.
    struct Impl;
    // Shared with the reader and cleaner threads (see the .cpp).
    std::shared_ptr<Impl> impl_;
};

}  // namespace tavero::orv::communication
