/*
 * Drives a WebSocket connection from the calling thread: handlers run only while Pump() turns the
 * io_context. Sending and waiting both go through Pump(), which keeps one read outstanding, so
 * messages that arrive during a send are queued too. Whole messages collect in messages_;
 * ReadRecord() moves them through carry_, cuts them at the 0x1e separator and queues the pieces in
 * records_. ReadMessage() and ReadRecord() therefore draw on the same input, and a message taken
 * by one is not seen by the other.
 */
#include "hubtestclient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/option.hpp>

namespace agentsimtest {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using json = nlohmann::json;

HubTestClient::HubTestClient(std::uint16_t port, std::string_view path, bool offerDeflate) : ws_(io_) {
    const net::ip::tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    beast::get_lowest_layer(ws_).connect(endpoint);
    // Compression is negotiated in the upgrade request, so the option has to be set before
    // handshake() below.
    if (offerDeflate) {
        websocket::permessage_deflate deflate;
        deflate.client_enable = true;
        ws_.set_option(deflate);
    }
    // Allows messages up to 64 * 1024 * 1024 = 67,108,864 bytes; a larger one fails the read and
    // so sets closed_.
    ws_.read_message_max(64 * 1024 * 1024);
    // Beast calls this only from within a read operation, so pongs are counted only while a read
    // is outstanding and Pump() runs.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) {
            ++pongs_;
        }
    });
    websocket::response_type response;
    ws_.handshake(response, "127.0.0.1:" + std::to_string(port), std::string(path));
    extensionsAnswer_ = std::string(response[beast::http::field::sec_websocket_extensions]);
}

HubTestClient::~HubTestClient() {
    beast::error_code ignored;
    // Closing the socket aborts the outstanding read, whose handler captures this. Running the
    // context afterwards lets that handler finish while the members still exist; run_for() returns
    // early once no work is left.
    beast::get_lowest_layer(ws_).socket().close(ignored);
    io_.restart();
    io_.run_for(1s);
}

void HubTestClient::SendText(std::string bytes) {
    bool done = false;
    ws_.text(true);
    // The handler sets done on failure as well, so a send on a dead link returns without an error;
    // the loss shows through closed_, set by the read side.
    ws_.async_write(net::buffer(bytes), [&](beast::error_code, std::size_t) { done = true; });
    Pump(5s, [&] { return done; });
}

void HubTestClient::SendRecord(const json& record) {
    SendText(record.dump() + '\x1e');
}

bool HubTestClient::Handshake() {
    SendText(std::string(R"({"protocol":"json","version":1})") + '\x1e');
    // The answer must be the very next record. If the server packs a push into the same message,
    // that push stays in records_ for the next ReadRecord().
    const auto answer = ReadRecord();
    return answer && *answer == json::object();
}

void HubTestClient::SendControlPing() {
    bool done = false;
    ws_.async_ping({}, [&](beast::error_code) { done = true; });
    Pump(5s, [&] { return done; });
}

void HubTestClient::StartRead() {
    // A Beast stream permits one read at a time, and after an error no further read is started.
    if (reading_ || closed_) {
        return;
    }
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        // Cleared first, or the StartRead() at the end of this handler would return at once and
        // reading would stop.
        reading_ = false;
        if (ec) {
            closed_ = true;
            return;
        }
        messages_.push_back(beast::buffers_to_string(buffer_.data()));
        messageSizes_.push_back(buffer_.size());
        buffer_.consume(buffer_.size());
        StartRead();
    });
}

void HubTestClient::Pump(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    StartRead();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // A context that ran out of work stays stopped, and run_one_until() would then return
        // without running anything, so it is restarted on each turn.
        io_.restart();
        io_.run_one_until(deadline);
    }
}

std::optional<std::string> HubTestClient::ReadMessage(std::chrono::milliseconds timeout) {
    Pump(timeout, [&] { return !messages_.empty() || closed_; });
    // Checks the queue rather than closed_, so messages received before the connection ended can
    // still be read.
    if (messages_.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

std::optional<json> HubTestClient::ReadRecord(std::chrono::milliseconds timeout) {
    // One deadline covers the whole call: each further message gets only the time left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (records_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        const auto message = ReadMessage(left);
        if (!message) {
            return std::nullopt;
        }
        // A record may span messages and a message may hold several records. With carry_ =
        // {}<0x1e>{"a the separator is at 2, so {} is queued, start becomes 3, and {"a remains for
        // the next message. Two separators in a row yield no record.
        carry_ += *message;
        std::size_t start = 0;
        for (auto end = carry_.find('\x1e'); end != std::string::npos; end = carry_.find('\x1e', start)) {
            if (end > start) {
                records_.push_back(carry_.substr(start, end - start));
            }
            start = end + 1;
        }
        carry_.erase(0, start);
    }
    const std::string text = std::move(records_.front());
    records_.pop_front();
    // Parsing without exceptions returns a discarded value for bad input, which is then handed
    // back as plain text.
    json record = json::parse(text, nullptr, false);
    return record.is_discarded() ? json(text) : record;
}

std::optional<json> HubTestClient::ReadUntil(const std::function<bool(const json&)>& predicate,
                                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        auto record = ReadRecord(left);
        // An empty record means timeout or closure and is passed on as nullopt.
        if (!record || predicate(*record)) {
            return record;
        }
    }
}

bool HubTestClient::WaitClosed(std::chrono::milliseconds timeout) {
    Pump(timeout, [&] { return closed_; });
    return closed_;
}

json Invocation(std::string_view id, std::string_view target, const json& argument) {
    return json{
        {"type", 1}, {"invocationId", id}, {"target", target}, {"arguments", json::array({argument})}};
}

json ProcessRequest(std::string_view id, int typeCode, const json& body) {
    return Invocation(id, "ProcessRequest", json{{"TypeCode", typeCode}, {"Request", body.dump()}});
}

// ReadRecord() can return a plain string, so the shape is checked before the value is read; a
// wrong shape gives false, not an exception.
bool IsType(const json& record, int type) {
    return record.is_object() && record.contains("type") && record["type"].is_number_integer() &&
           record["type"].get<int>() == type;
}

bool IsPush(const json& record, int typeCode) {
    return IsType(record, 1) && record.contains("arguments") && record["arguments"].is_array() &&
           !record["arguments"].empty() && record["arguments"][0].value("typeCode", 0) == typeCode;
}

}  // namespace agentsimtest
