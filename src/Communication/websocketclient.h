#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Communication/websockettransport.h"

namespace tavero::orv::communication {

// Either a value or the networking library's error code.
template <class T>
class IoResult {
public:
    IoResult(T value) : state_(std::move(value)) {}
    IoResult(boost::system::error_code error) : state_(error) {}

    bool has_value() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return has_value(); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    boost::system::error_code error() const {
        return has_value() ? boost::system::error_code{} : std::get<boost::system::error_code>(state_);
    }

private:
    std::variant<T, boost::system::error_code> state_;
};

// One SignalR JSON hub connection over WebSocket. Every operation blocks and reports I/O failures
// as error codes; the client starts no threads.
//
// Threading: one thread at a time reads (Receive), while any threads write (Send, KeepAlive,
// Close). Beast's stream is only used by the reading thread (and by Handshake before anyone
// reads); writers build their frames themselves and put them on the transport whole, under the
// transport's write lock, which Beast's own answers (pongs) go through as well. So a write never
// waits for a read, and frames never interleave.
class WebSocketClient {
public:
    using json = nlohmann::json;

    // Ping record sent back to the agent inside a WebSocket ping control frame.
    static constexpr std::string_view kPingRecord{"{\"type\":6}\x1e", 11};
    static constexpr std::string_view kProtocolHandshake{"{\"protocol\":\"json\",\"version\":1}\x1e", 32};
    static constexpr char kRecordSeparator = '\x1e';
    // The largest record, separator included, that a hub server accepts with its default options;
    // over it the server closes the connection.
    static constexpr std::size_t kMaxSentRecordBytes = 32 * 1024;
    // How long Close waits for the agent's answer before dropping the connection.
    static constexpr std::chrono::milliseconds kCloseWait{1000};
    // How long the link stays quiet before a receive buffer grown by a large message goes back.
    static constexpr std::chrono::milliseconds kLargeBufferIdle{100};

    WebSocketClient();
    ~WebSocketClient();

    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    boost::system::error_code Connect(const std::string& host, std::uint16_t port);
    boost::system::error_code Handshake(const std::string& host, const std::string& target);

    // Sends one invocation of `target` with `arguments` (already serialised JSON) as its only argument.
    IoResult<std::size_t> Send(std::string_view arguments, std::string_view target);

    // As Send; `onQueued(context)` runs while the record holds its place in the write order, just
    // before it is written. Records go on the wire in the order of these calls, so a caller can
    // number its requests in wire order. When it returns false nothing is sent (operation_aborted).
    using QueuedHook = bool (*)(void* context);
    IoResult<std::size_t> Send(std::string_view arguments, std::string_view target, QueuedHook onQueued,
                               void* context);

    // Reads one WebSocket message and returns the records completed by it. Throws the JSON library's
    // parse error for a record that is not valid JSON.
    IoResult<std::vector<json>> Receive();
    // As above; when no complete message has arrived by `deadline` the read ends with timed_out
    // and the connection can no longer be read (the stream has failed).
    IoResult<std::vector<json>> Receive(std::optional<std::chrono::steady_clock::time_point> deadline);

    // Sends a WebSocket ping control frame carrying the ping record, unless one sent earlier is
    // still waiting for its pong (and was sent less than the keep-alive interval ago): pings of the
    // agent that come faster than it answers ours are answered once.
    boost::system::error_code KeepAlive();

    // The liveness watch of reads from now on: when neither a message nor a pong (nor any byte of
    // a message still arriving) has arrived for `pingAfter`, a read in progress sends a ping (KeepAlive);
    // when neither has arrived for `lostAfter`, it ends with timed_out (the stream can no longer be read).
    // Reader only; zero `lostAfter` turns the watch off.
    void SetLiveness(std::chrono::milliseconds pingAfter, std::chrono::milliseconds lostAfter);
    // When the latest message or pong arrived (the end of the handshake before any did).
    std::chrono::steady_clock::time_point LastLife() const;

    // Waits, without reading, until the agent has sent something (or closed), at most until
    // `deadline` (then timed_out). Used before the first read of a connection, which an agent
    // need not answer.
    boost::system::error_code WaitForAgent(std::chrono::steady_clock::time_point deadline);

    // How long a frame may wait to be written before the connection ends.
    void SetWriteTimeout(std::chrono::milliseconds timeout);
    // Frames queued but not yet wholly written.
    std::size_t UnwrittenFrames() const;

    // Closing handshake (code 1000) when open. Bounded: when the agent does not answer within
    // kCloseWait the connection is dropped.
    boost::system::error_code Close();

    // Ends a read or write in progress with operation_aborted; every later operation fails the same way.
    void Stop();

    // Drops the connection without a closing handshake (the agent went silent: nobody would answer
    // it). A read in progress ends; later writes fail.
    void Abort();

    // The invocation record (separator included) exactly as it goes on the wire.
    static std::string FormatInvocation(std::string_view arguments, std::string_view target);
    // Its size in bytes, separator included. Send refuses records over kMaxSentRecordBytes
    // (message_size) and writes nothing.
    static std::size_t InvocationSize(std::string_view arguments, std::string_view target);

private:
    boost::system::error_code WriteControlFrame(std::uint8_t opcode, std::string_view payload, bool close);
    // Reads and drops messages until the agent's close frame, an error or the deadline.
    bool ReadUntilClosed(std::chrono::steady_clock::time_point deadline);
    std::vector<json> TakeRecords(std::string_view message);
    // Reader only, between messages: when the receive buffer is larger than any record the program
    // sends, waits up to kLargeBufferIdle for the agent's next bytes and, if none come, gives the
    // buffer back.
    void ReleaseLargeBufferWhenIdle(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Reader only: gives the receive buffer back (and asks for a return when it was large).
    void ReleaseReceiveBuffer();

    boost::asio::io_context ioContext_;
    boost::beast::websocket::stream<WebSocketTransport> stream_;
    std::string receiveCarryOver_;

    boost::beast::flat_buffer readBuffer_;

    std::mutex readMutex_;
    std::condition_variable readChanged_;
    bool reading_ = false;        // a thread uses stream_; guarded by readMutex_
    bool closeAnswered_ = false;  // guarded by readMutex_
    std::atomic<bool> open_{false};
    std::atomic<bool> stopped_{false};

    void NoteLife();
    // Nanoseconds of the steady clock.
    std::atomic<std::chrono::steady_clock::rep> lastLife_{0};
    std::atomic<std::chrono::steady_clock::rep> pingSentAt_{0};
    std::atomic<bool> pingOutstanding_{false};
    std::chrono::milliseconds pingAfter_{0};  // reader only
};

}  // namespace tavero::orv::communication
