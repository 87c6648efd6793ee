#pragma once

#include <sys/uio.h>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tavero::orv::communication {

// The TCP layer under the client's WebSocket stream. Beast's stream reads through it on one thread
// at a time. Writes may come from any thread and never wait for the network: every frame (the
// client's own as well as those Beast answers with while reading) is queued whole, in call order,
// and the transport's own writer thread puts them on the wire one after another, so frames never
// interleave and no caller (the UI thread least of all) waits behind a peer that does not read.
// A frame that is not written within the write time-out of its queueing ends the connection: the
// socket is shut down, so the reader ends and the connection counts as lost.
//
// A blocked read or write ends at once with operation_aborted after Interrupt(), and a read ends
// with timed_out at the read deadline, which is what bounds the closing handshake.
class WebSocketTransport {
public:
    using executor_type = boost::asio::io_context::executor_type;

    explicit WebSocketTransport(boost::asio::io_context& ioContext);
    ~WebSocketTransport();

    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    executor_type get_executor() noexcept { return executor_; }

    // Connects to the first endpoint that accepts, then prepares the socket for the client.
    boost::system::error_code Connect(const boost::asio::ip::tcp::resolver::results_type& endpoints);

    // SyncReadStream / SyncWriteStream, as Beast uses them.
    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& error) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const boost::asio::mutable_buffer buffer(*it);
            if (buffer.size() != 0) {
                return Read(static_cast<char*>(buffer.data()), buffer.size(), error);
            }
        }
        error = {};
        return 0;
    }
    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers) {
        boost::system::error_code error;
        const auto bytes = read_some(buffers, error);
        if (error) {
            throw boost::system::system_error(error);
        }
        return bytes;
    }
    template <class ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& error) {
        iovec parts[kMaxParts];
        std::size_t count = 0;
        std::size_t total = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && count < kMaxParts; ++it) {
            const boost::asio::const_buffer buffer(*it);
            if (buffer.size() != 0) {
                parts[count++] = iovec{const_cast<void*>(buffer.data()), buffer.size()};
                total += buffer.size();
            }
        }
        error = WriteFromStream(parts, count);
        return error ? 0 : total;
    }
    template <class ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers) {
        boost::system::error_code error;
        const auto bytes = write_some(buffers, error);
        if (error) {
            throw boost::system::system_error(error);
        }
        return bytes;
    }

    // Queues one complete frame of the client's own. `beforeWrite(context)`, when given, runs under
    // the queue lock as the frame takes its place (so in wire order); false cancels the write.
    // An error only when nothing can be written any more (interrupted, closed, shut down, an
    // earlier write failed, or the queue is over its bound).
    using BeforeWrite = bool (*)(void* context);
    boost::system::error_code WriteFrame(const char* data, std::size_t size,
                                         BeforeWrite beforeWrite = nullptr, void* context = nullptr);
    // Queues the client's close frame; from then on no other frame of the client goes out and the
    // close frame Beast would send in answer to the peer's is left out.
    boost::system::error_code WriteCloseFrame(const char* data, std::size_t size);

    // Reader only.
    void SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        readDeadline_ = deadline;
    }
    // Reader only. While a read waits for bytes, `watch(now)` is called once the time it named
    // last has come (`firstCheck` the first time); it returns when to be called next, or nothing
    // to end the read with timed_out. The watch may queue frames. An empty watch removes it.
    using ReadWatch = std::function<std::optional<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::time_point now)>;
    void SetReadWatch(ReadWatch watch, std::chrono::steady_clock::time_point firstCheck) {
        readWatch_ = std::move(watch);
        readWatchAt_ = firstCheck;
    }
    // Reader only: when bytes last arrived (the epoch before any did).
    std::chrono::steady_clock::time_point LastReceived() const { return lastReceived_; }
    // Reader only: waits until bytes (or the end of the connection) can be read, without reading
    // them. timed_out at the deadline; operation_aborted after Interrupt().
    boost::system::error_code WaitReadable(std::chrono::steady_clock::time_point deadline);

    // How long a queued frame may wait to be written before the connection ends (30 s unless set).
    void SetWriteTimeout(std::chrono::milliseconds timeout);
    // Frames queued but not yet wholly written.
    std::size_t QueuedFrames() const;

    void Interrupt();
    // Shuts the connection down in both directions (the descriptor stays until destruction, so a
    // writer on another thread can never reach a socket that reused its number).
    void Shutdown();

    // The most bytes that may wait to be written; beyond it the peer is not reading and the
    // connection ends.
    static constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;

private:
    static constexpr std::size_t kMaxParts = 8;

    struct Outgoing {
        std::string bytes;
        std::chrono::steady_clock::time_point queuedAt;
        bool pong = false;
    };

    std::size_t Read(char* data, std::size_t size, boost::system::error_code& error);
    // Waits for readable bytes, calling the read watch when its time comes.
    boost::system::error_code WaitForRead();
    boost::system::error_code WriteFromStream(iovec* parts, std::size_t count);
    // Caller holds queueMutex_.
    boost::system::error_code QueueLocked(Outgoing frame);
    void WriterLoop();
    boost::system::error_code WriteAll(const std::string& bytes,
                                       std::chrono::steady_clock::time_point deadline);
    // Waits until `fd_` is ready for `events`, the interrupt or the deadline.
    boost::system::error_code Wait(short events,
                                   std::optional<std::chrono::steady_clock::time_point> deadline);

    executor_type executor_;
    boost::asio::ip::tcp::socket socket_;
    int fd_ = -1;
    // Interrupt() writes a byte to the pipe's write end; Wait() polls the read end beside the
    // socket. A pipe rather than an event descriptor, which exists on Linux only.
    int interruptReadFd_ = -1;
    int interruptWriteFd_ = -1;
    std::atomic<bool> interrupted_{false};
    std::optional<std::chrono::steady_clock::time_point> readDeadline_;
    ReadWatch readWatch_;                                   // reader only
    std::chrono::steady_clock::time_point lastReceived_{};  // reader only
    std::chrono::steady_clock::time_point readWatchAt_{};
    bool drained_ = false;  // reader only: the last read took less than it asked for

    // Guards everything below; never held while bytes go to the socket.
    mutable std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Outgoing> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t writing_ = 0;  // frames taken by the writer and not yet written (0 or 1)
    std::chrono::milliseconds writeTimeout_{std::chrono::seconds(30)};
    bool writeFailed_ = false;
    bool writerStopping_ = false;
    bool closeSent_ = false;
    bool shutDown_ = false;
    std::thread writer_;
};

// Beast's end of a closing handshake on this transport.
void teardown(boost::beast::role_type role, WebSocketTransport& transport, boost::system::error_code& error);

}  // namespace tavero::orv::communication
