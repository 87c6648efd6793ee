#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agentsimtest {

using namespace std::chrono_literals;

// A deliberately small WebSocket client for testing the simulator from outside: single
// threaded, every wait bounded. It splits records itself (not with the simulator's reader), so
// that a framing fault in the simulator cannot hide behind the same code on both ends.
class HubTestClient {
public:
    using json = nlohmann::json;

    // Connects to 127.0.0.1:port and upgrades on `path`. Throws boost::system::system_error.
    // With `offerDeflate` the upgrade asks for per-message compression.
    HubTestClient(std::uint16_t port, std::string_view path, bool offerDeflate = false);
    ~HubTestClient();

    // The Sec-WebSocket-Extensions field of the server's upgrade answer.
    std::string ExtensionsAnswer() const { return extensionsAnswer_; }

    // One WebSocket text message with exactly these bytes.
    void SendText(std::string bytes);
    void SendRecord(const json& record);
    // The protocol handshake request; true when the server answered {}.
    bool Handshake();
    // A WebSocket ping control frame; the pong shows up in PongCount().
    void SendControlPing();
    std::size_t PongCount() const { return pongs_; }

    // The next WebSocket message, waiting at most `timeout`.
    std::optional<std::string> ReadMessage(std::chrono::milliseconds timeout = 5s);
    // The next complete record (parsed; a piece that is not JSON comes back as a string value).
    std::optional<json> ReadRecord(std::chrono::milliseconds timeout = 5s);
    // The next record satisfying `predicate`; records before it are dropped.
    std::optional<json> ReadUntil(const std::function<bool(const json&)>& predicate,
                                  std::chrono::milliseconds timeout = 5s);
    // Waits for the server to end the connection; true when it did within `timeout`.
    bool WaitClosed(std::chrono::milliseconds timeout = 5s);
    bool IsClosed() const { return closed_; }

    // Sizes of every message received so far, in order.
    const std::vector<std::size_t>& MessageSizes() const { return messageSizes_; }

private:
    void StartRead();
    void Pump(std::chrono::milliseconds timeout, const std::function<bool()>& done);

    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    bool reading_ = false;
    bool closed_ = false;
    std::deque<std::string> messages_;
    std::deque<std::string> records_;
    std::string carry_;
    std::vector<std::size_t> messageSizes_;
    std::size_t pongs_ = 0;
    std::string extensionsAnswer_;
};

// Record helpers.
HubTestClient::json Invocation(std::string_view id, std::string_view target,
                               const HubTestClient::json& argument);
HubTestClient::json ProcessRequest(std::string_view id, int typeCode, const HubTestClient::json& body);
bool IsType(const HubTestClient::json& record, int type);
bool IsPush(const HubTestClient::json& record, int typeCode);

}  // namespace agentsimtest
