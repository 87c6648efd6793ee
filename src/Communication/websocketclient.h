#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/system/error_code.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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
// Threading: one thread may sit in Receive() while any other threads call Send(), KeepAlive() or
// Close(). The stream is only ever touched by the thread that currently "drives" the client's
// io_context: while a Receive() is in progress that is the reading thread, and writes from other
// threads are queued to it and executed between its read steps; when nobody reads, the first writer
// drives the io_context itself until the queue is empty. So at most one read and one write are in
// progress at a time, always on one thread.
class WebSocketClient {
public:
    using json = nlohmann::json;

    // Ping record sent back to the agent inside a WebSocket ping control frame.
    static constexpr std::string_view kPingRecord{"{\"type\":6}\x1e", 11};
    static constexpr std::string_view kProtocolHandshake{"{\"protocol\":\"json\",\"version\":1}\x1e", 32};
    static constexpr char kRecordSeparator = '\x1e';

    WebSocketClient();
    ~WebSocketClient();

    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    boost::system::error_code Connect(const std::string& host, std::uint16_t port);
    boost::system::error_code Handshake(const std::string& host, const std::string& target);

    // Sends one invocation of `target` with `arguments` (already serialised JSON) as its only argument.
    IoResult<std::size_t> Send(std::string_view arguments, std::string_view target);

    // As Send; `onQueued(context)` runs while the record takes its place in the write order, before
    // it is written. Records go on the wire in the order of these calls, so a caller can number its
    // requests in wire order. When it returns false the record is not sent (operation_aborted).
    using QueuedHook = bool (*)(void* context);
    IoResult<std::size_t> Send(std::string_view arguments, std::string_view target, QueuedHook onQueued,
                               void* context);

    // Reads one WebSocket message and returns the records completed by it. Throws the JSON library's
    // parse error for a record that is not valid JSON.
    IoResult<std::vector<json>> Receive();

    boost::system::error_code KeepAlive();

    // Closing handshake (code 1000) when open. Bounded: a peer that never answers the close gets its
    // connection dropped after kCloseWait.
    boost::system::error_code Close();

    // Stops the io_context: a read or write in progress ends with operation_aborted, and every later
    // operation fails the same way.
    void Stop();

    // Builds the invocation record (separator included) exactly as it goes on the wire.
    static std::string FormatInvocation(std::string_view arguments, std::string_view target);

    static constexpr std::chrono::milliseconds kCloseWait{1000};

private:
    struct WriteOp {
        enum class Kind { Text, Ping, Close };
        Kind kind = Kind::Text;
        std::string_view payload;
        boost::system::error_code error;
        std::size_t bytes = 0;
        bool done = false;  // guarded by mutex_
    };

    // Runs `op` on the driving thread (queues it there, or becomes the driver) and waits for it.
    void Execute(WriteOp& op, QueuedHook onQueued = nullptr, void* context = nullptr);
    // Waits until nobody drives, then becomes the driver. False when stopped.
    bool AcquireDriver(std::unique_lock<std::mutex>& lock);
    // Driver only: runs the io_context until `ownDone` holds and no write is queued or in flight,
    // then hands the stream back. False when the client was stopped meanwhile.
    template <class Done>
    bool Drive(Done ownDone);
    void StartNextWrite();
    void CompleteWrite(boost::system::error_code error, std::size_t bytes);
    void AbortAllLocked();

    std::vector<json> TakeRecords(std::string_view message);

    boost::asio::io_context ioContext_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> stream_;
    std::string receiveCarryOver_;

    boost::beast::flat_buffer readBuffer_;
    boost::asio::steady_timer closeTimer_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool driving_ = false;         // guarded by mutex_
    bool wakePosted_ = false;      // guarded by mutex_
    std::deque<WriteOp*> queue_;   // guarded by mutex_
    WriteOp* inFlight_ = nullptr;  // driver thread only
    std::atomic<bool> stopped_{false};
};

}  // namespace tavero::orv::communication
