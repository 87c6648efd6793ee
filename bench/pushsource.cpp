/*
 * Serves one WebSocket client on a loopback port from a thread of its own and pushes it batches of
 * frames built beforehand. The thread accepts a single connection, upgrades it, answers the first
 * message with an empty JSON record, then writes queued batches in order until it is stopped or a
 * write fails. Emit only queues a shared pointer, so its caller pays for neither framing nor
 * sending. One mutex guards the queue, the stop flag and the client's handle.
 */
#include "pushsource.h"

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace tavero::orv::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

PushSource::PushSource() : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    // Port 0 lets the system choose; the acceptor already listens, so a client may connect before
    // the thread reaches accept.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Serve(); });
}

PushSource::~PushSource() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Notifying cannot wake a thread blocked in accept; this throwaway connection does, and Serve
    // then sees stopping_ and returns.
    if (!accepted_) {
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ignored);
    }
    {
        // A write blocked on a client that stopped reading ends with the connection.
        std::lock_guard lock(mutex_);
        if (clientHandle_ >= 0) {
            ::shutdown(clientHandle_, SHUT_RDWR);
        }
    }
    thread_.join();
}

void PushSource::Emit(std::shared_ptr<const std::string> frames) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(frames));
    }
    changed_.notify_one();
}

std::string PushSource::FrameText(std::string_view payload) {
    std::string frame;
    frame.reserve(payload.size() + 10);
    frame.push_back(static_cast<char>(0x81));  // final fragment, text
    const std::uint64_t size = payload.size();
    // Lengths are big-endian: 90 is the single byte 0x5A, 1000 becomes 126, 0x03, 0xE8, and 70000
    // becomes 127 and eight bytes ending in 0x01, 0x11, 0x70. The mask bit stays clear, as a
    // server's frames require.
    if (size < 126) {
        frame.push_back(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(126));
        frame.push_back(static_cast<char>((size >> 8) & 0xFF));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
        }
    }
    frame.append(payload);
    return frame;
}

std::string PushSource::FrameTexts(const std::vector<std::string>& messages) {
    std::string frames;
    for (const auto& message : messages) {
        frames += FrameText(message);
    }
    return frames;
}

void PushSource::Serve() {
    boost::system::error_code error;
    tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    accepted_ = true;
    if (error) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
    }
    socket.set_option(tcp::no_delay(true), error);
    const int handle = socket.native_handle();
    beast::websocket::stream<tcp::socket> ws(std::move(socket));
    // The handle is published only while the socket is open, so the destructor never shuts down
    // a descriptor that was closed and reused meanwhile.
    {
        std::lock_guard lock(mutex_);
        clientHandle_ = handle;
    }
    // Declared after ws, so on each return it withdraws the handle before ws closes the socket.
    struct Unpublish {
        PushSource& source;
        ~Unpublish() {
            std::lock_guard lock(source.mutex_);
            source.clientHandle_ = -1;
        }
    } unpublish{*this};
    ws.accept(error);
    if (error) {
        return;
    }
    beast::flat_buffer handshake;
    ws.read(handshake, error);
    if (error) {
        return;
    }
    ws.text(true);
    ws.write(net::buffer(std::string_view("{}\x1e", 3)), error);
    if (error) {
        return;
    }
    for (;;) {
        std::shared_ptr<const std::string> job;
        {
            std::unique_lock lock(mutex_);
            // Stopping wins over queued batches, which are then dropped unsent.
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Goes to the TCP socket beneath ws, since the bytes already carry frame headers, and
        // outside the lock, so a slow client never blocks Emit.
        net::write(ws.next_layer(), net::buffer(*job), error);
        if (error) {
            return;
        }
    }
}

}  // namespace tavero::orv::bench
