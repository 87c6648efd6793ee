#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A bare WebSocket client that does exactly what a probe tells it and nothing on its own (no
// handshake record, no ping answers beyond the WebSocket library's pongs): it shows what a hub
// server does to a client, message by message.
class RawHubClient {
public:
    using json = nlohmann::json;

    RawHubClient();
    ~RawHubClient();
    RawHubClient(const RawHubClient&) = delete;
    RawHubClient& operator=(const RawHubClient&) = delete;

    // TCP connection and WebSocket upgrade on `path`; then every message received is queued.
    bool Connect(std::uint16_t port, const std::string& path, std::string* error = nullptr);
    // One text message, as it is.
    bool Write(const std::string& text);
    // One WebSocket ping control frame.
    bool Ping(const std::string& payload);

    // The next message received within the bound; empty when none came.
    std::optional<std::string> Next(std::chrono::milliseconds bound);
    // Whether the connection ended within the bound (messages before the end stay queued).
    bool WaitClosed(std::chrono::milliseconds bound);
    bool Closed() const;
    // Whether the server ended with a closing handshake (as against dropping the TCP connection).
    bool ClosedWithHandshake() const;

    // The records of a message: its JSON texts split at the record separators.
    static std::vector<json> Records(const std::string& message);

private:
    void ReadNext();
    void Finish(bool withHandshake);

    boost::asio::io_context io_;
    // Keeps the I/O thread for writes after the connection has ended (they fail instead of waiting).
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> messages_;
    bool closed_ = false;
    bool closedWithHandshake_ = false;
};
