/*
 * A WebSocket client whose stream is worked by one I/O thread while the test's thread waits with
 * time bounds. Connect does the upgrade synchronously, queues the first read and only then starts
 * the thread; from there each finished read stores its message and starts the next, until an error
 * ends the chain in Finish. The queue and the two closed flags are shared under mutex_, and
 * changed_ wakes the waiting calls.
 */
#include "rawhubclient.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <future>

namespace {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
}  // namespace

RawHubClient::RawHubClient() : ws_(io_) {}

// The close is posted while the work guard still holds the I/O thread, so it does run; it makes
// the pending read fail, and with the guard gone run() returns and the join can finish. After a
// failed Connect there is no thread to join.
RawHubClient::~RawHubClient() {
    asio::post(io_, [this] {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    });
    work_.reset();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool RawHubClient::Connect(std::uint16_t port, const std::string& path, std::string* error) {
    try {
        beast::get_lowest_layer(ws_).connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.set(beast::http::field::user_agent, "probe"); }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), path);
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return false;
    }
    ws_.text(true);
    // Called from within a read when a control frame arrives. It records the server's close frame
    // even if the connection then drops and the read ends with an error other than closed.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) {
            std::lock_guard lock(mutex_);
            closedWithHandshake_ = true;
        }
    });
    ReadNext();
    work_.emplace(asio::make_work_guard(io_));
    thread_ = std::thread([this] { io_.run(); });
    return true;
}

void RawHubClient::ReadNext() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        if (ec) {
            Finish(ec == websocket::error::closed);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(beast::buffers_to_string(buffer_.data()));
        }
        // async_read appends to the buffer; without this the next message would begin with the
        // text of this one.
        buffer_.consume(buffer_.size());
        changed_.notify_all();
        ReadNext();
    });
}

void RawHubClient::Finish(bool withHandshake) {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        closedWithHandshake_ = closedWithHandshake_ || withHandshake;
    }
    changed_.notify_all();
}

// The stream may only be used from the I/O thread, so the write is posted there and the caller
// blocks until it is done, which also keeps the captured references alive. Needs a successful
// Connect: without the thread, get() would never return.
bool RawHubClient::Write(const std::string& text) {
    std::promise<bool> written;
    asio::post(io_, [&] {
        ws_.async_write(asio::buffer(text),
                        [&](beast::error_code ec, std::size_t) { written.set_value(!ec); });
    });
    return written.get_future().get();
}

bool RawHubClient::Ping(const std::string& payload) {
    std::promise<bool> sent;
    asio::post(io_, [&] {
        // A ping payload holds at most 125 bytes, and c_str() ends it at the first null character.
        ws_.async_ping(websocket::ping_data(payload.c_str()),
                       [&](beast::error_code ec) { sent.set_value(!ec); });
    });
    return sent.get_future().get();
}

std::optional<std::string> RawHubClient::Next(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // Queued messages are still handed out after the end of the connection; once the queue is
    // empty too, the call returns at once instead of waiting out the bound.
    if (!changed_.wait_for(lock, bound, [&] { return !messages_.empty() || closed_; }) || messages_.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool RawHubClient::WaitClosed(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return closed_; });
}

bool RawHubClient::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool RawHubClient::ClosedWithHandshake() const {
    std::lock_guard lock(mutex_);
    return closedWithHandshake_;
}

// A record counts only with its separator; text after the last one is dropped. In
// "{}\x1e{"type":6}\x1e" the separators are at 2 and 13, which gives two records. One that is not
// JSON stays in the list as a discarded value, so the others keep their positions.
std::vector<nlohmann::json> RawHubClient::Records(const std::string& message) {
    std::vector<json> records;
    std::size_t begin = 0;
    for (std::size_t end = message.find('\x1e'); end != std::string::npos;
         end = message.find('\x1e', begin)) {
        records.push_back(
            json::parse(message.substr(begin, end - begin), nullptr, /*allow_exceptions=*/false));
        begin = end + 1;
    }
    return records;
}
