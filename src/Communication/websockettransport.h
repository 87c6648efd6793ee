#pragma once

#include <sys/uio.h>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavero::orv::communication {

// The TCP layer under the client's WebSocket stream. Beast's stream reads through it on one thread
// at a time; writes may come from any thread and are whole and serialised here: every write
// (the client's own frames as well as the frames Beast answers with while reading) holds one
// mutex until all its bytes are in the socket, so frames never interleave on the wire.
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

    // Writes one complete frame of the client's own. `beforeWrite(context)`, when given, runs under
    // the write lock just before the frame goes out (so in wire order); false cancels the write.
    using BeforeWrite = bool (*)(void* context);
    boost::system::error_code WriteFrame(const char* data, std::size_t size,
                                         BeforeWrite beforeWrite = nullptr, void* context = nullptr);
    // Writes the client's close frame; from then on no other frame of the client goes out and the
    // close frame Beast would send in answer to the peer's is left out.
    boost::system::error_code WriteCloseFrame(const char* data, std::size_t size);

    // Reader only.
    void SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        readDeadline_ = deadline;
    }

    void Interrupt();
    // Shuts the connection down in both directions (the descriptor stays until destruction, so a
    // writer on another thread can never reach a socket that reused its number).
    void Shutdown();

private:
    static constexpr std::size_t kMaxParts = 8;

    std::size_t Read(char* data, std::size_t size, boost::system::error_code& error);
    boost::system::error_code WriteFromStream(iovec* parts, std::size_t count);
    // Caller holds writeMutex_.
    boost::system::error_code WriteAllLocked(iovec* parts, std::size_t count);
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
    bool drained_ = false;  // reader only: the last read took less than it asked for

    std::mutex writeMutex_;
    bool closeSent_ = false;  // guarded by writeMutex_
    bool shutDown_ = false;   // guarded by writeMutex_
};

// Beast's end of a closing handshake on this transport.
void teardown(boost::beast::role_type role, WebSocketTransport& transport, boost::system::error_code& error);

}  // namespace tavero::orv::communication
