#include "Communication/websockettransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <cerrno>
#include <cstring>

#include "Communication/agentpeercheck.h"

namespace tavero::orv::communication {

namespace net = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

error_code LastError() {
    return error_code(errno, boost::system::system_category());
}

// Both ends non-blocking (a second Interrupt() must never wait on a full pipe) and closed on exec,
// so that a program started meanwhile does not inherit them.
void OpenInterruptPipe(int& readFd, int& writeFd) {
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) {
        return;
    }
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    readFd = fds[0];
    writeFd = fds[1];
}

#if defined(MSG_NOSIGNAL)
// A peer that has gone must surface as EPIPE, never as a signal that ends the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

}  // namespace

WebSocketTransport::WebSocketTransport(net::io_context& ioContext)
    : executor_(ioContext.get_executor()), socket_(ioContext) {
    OpenInterruptPipe(interruptReadFd_, interruptWriteFd_);
}

WebSocketTransport::~WebSocketTransport() {
    for (const int fd : {interruptReadFd_, interruptWriteFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

error_code WebSocketTransport::Connect(const net::ip::tcp::resolver::results_type& endpoints) {
    error_code error;
    net::connect(socket_, endpoints, error);
    if (error) {
        return error;
    }
    error_code ignored;
    // Nothing goes out before we know the listener may hear this user.
    if (const auto refused = CheckAgentPeer(socket_.native_handle())) {
        socket_.close(ignored);
        return refused;
    }
    // Records are small and answered at once; waiting for delayed acknowledgements would add
    // tens of milliseconds to a round trip.
    socket_.set_option(net::ip::tcp::no_delay(true), ignored);
    // Reads and writes wait in poll() so that Interrupt() can end them.
    socket_.native_non_blocking(true, error);
    if (error) {
        return error;
    }
    fd_ = socket_.native_handle();
#if defined(SO_NOSIGPIPE)
    // Where send() has no MSG_NOSIGNAL, the socket itself is told not to raise SIGPIPE.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return {};
}

std::size_t WebSocketTransport::Read(char* data, std::size_t size, error_code& error) {
    for (;;) {
        if (interrupted_.load(std::memory_order_relaxed)) {
            error = net::error::operation_aborted;
            return 0;
        }
        // The last read emptied the socket: the next message is most likely still on its way,
        // and trying first would cost a system call that only says so.
        if (drained_) {
            drained_ = false;
            if (const auto waited = Wait(POLLIN, readDeadline_)) {
                error = waited;
                return 0;
            }
        }
        const ssize_t received = ::recv(fd_, data, size, 0);
        if (received > 0) {
            drained_ = static_cast<std::size_t>(received) < size;
            error = {};
            return static_cast<std::size_t>(received);
        }
        if (received == 0) {
            error = net::error::eof;
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = LastError();
            return 0;
        }
        if (const auto waited = Wait(POLLIN, readDeadline_)) {
            error = waited;
            return 0;
        }
    }
}

error_code WebSocketTransport::Wait(short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                return net::error::timed_out;
            }
            timeout = static_cast<int>(left);
        }
        pollfd fds[2] = {{fd_, events, 0}, {interruptReadFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (fds[1].revents != 0) {
            return net::error::operation_aborted;
        }
        if (ready > 0) {
            // Readiness, an error or a hang-up: the next call on the socket tells which.
            return {};
        }
    }
}

error_code WebSocketTransport::WriteAllLocked(iovec* parts, std::size_t count) {
    while (count != 0) {
        if (interrupted_.load(std::memory_order_relaxed)) {
            return net::error::operation_aborted;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        const ssize_t sent = ::sendmsg(fd_, &message, kSendFlags);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return LastError();
            }
            if (const auto waited = Wait(POLLOUT, std::nullopt)) {
                return waited;
            }
            continue;
        }
        auto left = static_cast<std::size_t>(sent);
        while (count != 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count != 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return {};
}

error_code WebSocketTransport::WriteFromStream(iovec* parts, std::size_t count) {
    std::lock_guard lock(writeMutex_);
    if (closeSent_) {
        // Beast answering the peer's close (or a ping) after our own close frame: the closing
        // handshake is already under way, so nothing more goes out.
        return {};
    }
    if (shutDown_) {
        return net::error::not_connected;
    }
    return WriteAllLocked(parts, count);
}

error_code WebSocketTransport::WriteFrame(const char* data, std::size_t size, BeforeWrite beforeWrite,
                                          void* context) {
    iovec part{const_cast<char*>(data), size};
    std::lock_guard lock(writeMutex_);
    if (interrupted_.load(std::memory_order_relaxed)) {
        return net::error::operation_aborted;
    }
    if (closeSent_ || shutDown_) {
        return net::error::not_connected;
    }
    if (beforeWrite != nullptr && !beforeWrite(context)) {
        return net::error::operation_aborted;
    }
    return WriteAllLocked(&part, 1);
}

error_code WebSocketTransport::WriteCloseFrame(const char* data, std::size_t size) {
    iovec part{const_cast<char*>(data), size};
    std::lock_guard lock(writeMutex_);
    if (closeSent_ || shutDown_) {
        return net::error::not_connected;
    }
    closeSent_ = true;
    return WriteAllLocked(&part, 1);
}

void WebSocketTransport::Interrupt() {
    interrupted_.store(true);
    // The byte is never read back: once interrupted, every later wait ends at once. A full pipe
    // (EAGAIN) already wakes every poll, so a failed write loses nothing.
    const char one = 1;
    [[maybe_unused]] const auto written = ::write(interruptWriteFd_, &one, 1);
}

void WebSocketTransport::Shutdown() {
    std::lock_guard lock(writeMutex_);
    if (!shutDown_ && fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
    shutDown_ = true;
}

void teardown(boost::beast::role_type, WebSocketTransport& transport, error_code& error) {
    transport.Shutdown();
    error = {};
}

}  // namespace tavero::orv::communication
