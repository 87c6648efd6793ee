#include "Communication/websocketclient.h"

#include <spdlog/spdlog.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/version.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace tavero::orv::communication {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kUserAgentSuffix = " Tavero.ORV.Workstation.UI";

}  // namespace

WebSocketClient::WebSocketClient() : stream_(ioContext_), closeTimer_(ioContext_) {}

WebSocketClient::~WebSocketClient() = default;

std::string WebSocketClient::FormatInvocation(std::string_view arguments, std::string_view target) {
    static constexpr std::string_view kHead = R"({"arguments":[)";
    static constexpr std::string_view kMiddle = R"(],"invocationId":"0","target":")";
    static constexpr std::string_view kTail = "\",\"type\":1}\x1e";
    std::string record;
    record.reserve(kHead.size() + arguments.size() + kMiddle.size() + target.size() + kTail.size());
    record.append(kHead).append(arguments).append(kMiddle).append(target).append(kTail);
    return record;
}

error_code WebSocketClient::Connect(const std::string& host, std::uint16_t port) {
    spdlog::info("Resolving websocket client");
    tcp::resolver resolver(ioContext_);
    error_code error;
    const auto endpoints = resolver.resolve(host, std::to_string(port), error);
    if (error) {
        spdlog::error("Resolve websocket client error");
        return error;
    }
    auto& tcpStream = beast::get_lowest_layer(stream_);
    net::connect(tcpStream.socket(), endpoints, error);
    if (error) {
        spdlog::error("Connecting websocket client error");
        return error;
    }
    // Records are small and answered at once; waiting for delayed acknowledgements would add
    // tens of milliseconds to every round trip.
    tcpStream.socket().set_option(tcp::no_delay(true), error);
    error = {};
    spdlog::info("Connected websocket client success");
    return {};
}

error_code WebSocketClient::Handshake(const std::string& host, const std::string& target) {
    spdlog::info("On Handshake websocket client {}{}", host, target);

    std::unique_lock lock(mutex_);
    if (!AcquireDriver(lock)) {
        lock.unlock();
        spdlog::error("Handshake websocket client error");
        return net::error::operation_aborted;
    }
    lock.unlock();

    beast::get_lowest_layer(stream_).expires_never();
    // Suggested client time-outs: 30 s for the opening and closing handshakes, no idle time-out,
    // no automatic pings. They apply to the asynchronous upgrade below, which therefore cannot
    // hang on a peer that accepts the connection and then stays silent.
    stream_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    stream_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::user_agent,
                    std::string(BOOST_BEAST_VERSION_STRING) + std::string(kUserAgentSuffix));
    }));
    stream_.text(true);
    stream_.auto_fragment(false);

    error_code error;
    bool done = false;
    stream_.async_handshake(host, target, [&](error_code ec) {
        error = ec;
        done = true;
    });
    if (!Drive([&] { return done; })) {
        error = net::error::operation_aborted;
    }
    if (error) {
        spdlog::error("Handshake websocket client error");
        return error;
    }

    WriteOp op;
    op.payload = kProtocolHandshake;
    Execute(op);
    if (op.error) {
        spdlog::error("Handshake written websocket client error");
        return op.error;
    }
    spdlog::info("Handshake written websocket client success");
    return {};
}

IoResult<std::size_t> WebSocketClient::Send(std::string_view arguments, std::string_view target) {
    return Send(arguments, target, nullptr, nullptr);
}

IoResult<std::size_t> WebSocketClient::Send(std::string_view arguments, std::string_view target,
                                            QueuedHook onQueued, void* context) {
    const std::string record = FormatInvocation(arguments, target);
    spdlog::debug("Sending websocket message target='{}' bytes={}", target, record.size());
    WriteOp op;
    op.payload = record;
    Execute(op, onQueued, context);
    if (op.error) {
        return op.error;
    }
    spdlog::debug("Sent websocket message bytes={}", op.bytes);
    return op.bytes;
}

IoResult<std::vector<WebSocketClient::json>> WebSocketClient::Receive() {
    {
        std::unique_lock lock(mutex_);
        if (!AcquireDriver(lock)) {
            return error_code(net::error::operation_aborted);
        }
    }
    error_code error;
    bool done = false;
    stream_.async_read(readBuffer_, [&](error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    if (!Drive([&] { return done; })) {
        return error_code(net::error::operation_aborted);
    }
    if (error) {
        return error;
    }
    const auto data = readBuffer_.cdata();
    const std::string_view message(static_cast<const char*>(data.data()), data.size());
    struct ConsumeOnExit {
        beast::flat_buffer& buffer;
        ~ConsumeOnExit() { buffer.consume(buffer.size()); }
    } consume{readBuffer_};
    return TakeRecords(message);
}

std::vector<WebSocketClient::json> WebSocketClient::TakeRecords(std::string_view message) {
    std::vector<json> values;
    // The common case (nothing carried over, the message ends with a separator) parses straight
    // from the read buffer without copying the text.
    std::string joined;
    std::string_view text = message;
    if (!receiveCarryOver_.empty()) {
        joined = std::move(receiveCarryOver_);
        joined.append(message);
        text = joined;
    }
    receiveCarryOver_.clear();

    const auto lastSeparator = text.rfind(kRecordSeparator);
    if (lastSeparator == std::string_view::npos) {
        receiveCarryOver_.assign(text);
        return values;
    }
    receiveCarryOver_.assign(text.substr(lastSeparator + 1));

    std::string_view complete = text.substr(0, lastSeparator + 1);
    while (!complete.empty()) {
        const auto separator = complete.find(kRecordSeparator);
        const std::string_view piece = complete.substr(0, separator);
        complete.remove_prefix(separator + 1);
        if (!piece.empty()) {
            values.push_back(json::parse(piece.begin(), piece.end(), nullptr, true, false));
        }
    }
    return values;
}

error_code WebSocketClient::KeepAlive() {
    WriteOp op;
    op.kind = WriteOp::Kind::Ping;
    op.payload = kPingRecord;
    Execute(op);
    return op.error;
}

error_code WebSocketClient::Close() {
    WriteOp op;
    op.kind = WriteOp::Kind::Close;
    Execute(op);
    return op.error;
}

void WebSocketClient::Stop() {
    stopped_.store(true);
    ioContext_.stop();
}

bool WebSocketClient::AcquireDriver(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !driving_ || stopped_.load(); });
    if (stopped_.load()) {
        return false;
    }
    driving_ = true;
    return true;
}

void WebSocketClient::Execute(WriteOp& op, QueuedHook onQueued, void* context) {
    {
        std::unique_lock lock(mutex_);
        if (stopped_.load() || (onQueued != nullptr && !onQueued(context))) {
            op.error = net::error::operation_aborted;
            return;
        }
        queue_.push_back(&op);
        if (driving_) {
            // The driver may be blocked in a read: wake its io_context so that it starts the write.
            const bool post = !wakePosted_;
            wakePosted_ = true;
            if (post) {
                net::post(ioContext_, [this] { StartNextWrite(); });
            }
            if (op.kind == WriteOp::Kind::Close) {
                // A driver stuck in a write the peer never drains must not hold up the close for
                // ever: give up on the whole connection instead.
                if (!changed_.wait_for(lock, kCloseWait + kCloseWait / 2, [&] { return op.done; })) {
                    lock.unlock();
                    Stop();
                    lock.lock();
                }
            }
            changed_.wait(lock, [&] { return op.done; });
            return;
        }
        driving_ = true;
    }
    if (!Drive([&] { return true; })) {
        std::lock_guard lock(mutex_);
        if (!op.done) {
            op.error = net::error::operation_aborted;
            op.done = true;
        }
    }
}

template <class Done>
bool WebSocketClient::Drive(Done ownDone) {
    for (;;) {
        StartNextWrite();
        {
            std::unique_lock lock(mutex_);
            if (stopped_.load()) {
                AbortAllLocked();
                driving_ = false;
                lock.unlock();
                changed_.notify_all();
                return false;
            }
            if (ownDone() && queue_.empty() && inFlight_ == nullptr) {
                driving_ = false;
                lock.unlock();
                changed_.notify_all();
                return true;
            }
        }
        if (ioContext_.run_one() == 0 && !stopped_.load()) {
            // Ran out of work without a stop (cannot happen while an operation is pending, but
            // never spin on a stopped io_context).
            ioContext_.restart();
        }
    }
}

void WebSocketClient::AbortAllLocked() {
    // The io_context is stopped and never runs again, so operations still pending in it will
    // never touch their buffers: their waiters may go.
    for (WriteOp* op : queue_) {
        op->error = net::error::operation_aborted;
        op->done = true;
    }
    queue_.clear();
    if (inFlight_ != nullptr) {
        inFlight_->error = net::error::operation_aborted;
        inFlight_->done = true;
        inFlight_ = nullptr;
    }
}

void WebSocketClient::StartNextWrite() {
    if (inFlight_ != nullptr) {
        return;
    }
    WriteOp* op = nullptr;
    {
        std::lock_guard lock(mutex_);
        wakePosted_ = false;
        if (queue_.empty() || stopped_.load()) {
            return;
        }
        op = queue_.front();
        queue_.pop_front();
    }
    inFlight_ = op;
    switch (op->kind) {
        case WriteOp::Kind::Text:
            stream_.async_write(net::buffer(op->payload.data(), op->payload.size()),
                                [this](error_code ec, std::size_t bytes) { CompleteWrite(ec, bytes); });
            break;
        case WriteOp::Kind::Ping:
            stream_.async_ping(websocket::ping_data(op->payload.data(), op->payload.size()),
                               [this](error_code ec) { CompleteWrite(ec, 0); });
            break;
        case WriteOp::Kind::Close:
            if (!stream_.is_open()) {
                CompleteWrite({}, 0);
                break;
            }
            closeTimer_.expires_after(kCloseWait);
            closeTimer_.async_wait([this](error_code ec) {
                if (!ec) {
                    // The agent did not answer the close: drop the connection, which ends the
                    // pending close (and any read) at once.
                    error_code ignored;
                    beast::get_lowest_layer(stream_).socket().close(ignored);
                }
            });
            stream_.async_close(websocket::close_code::normal, [this](error_code ec) {
                closeTimer_.cancel();
                CompleteWrite(ec, 0);
            });
            break;
    }
}

void WebSocketClient::CompleteWrite(error_code error, std::size_t bytes) {
    WriteOp* op = inFlight_;
    inFlight_ = nullptr;
    if (op != nullptr) {
        {
            std::lock_guard lock(mutex_);
            op->error = error;
            op->bytes = bytes;
            op->done = true;
        }
        changed_.notify_all();
    }
    StartNextWrite();
}

}  // namespace tavero::orv::communication
