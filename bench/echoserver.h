#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>
#include <thread>

namespace tavero::orv::bench {

// The round-trip anchor: a bare synchronous Boost.Beast WebSocket server on 127.0.0.1 that
// sends every text message straight back. One connection at a time, on its own thread.
// With a `reply`, it answers the first message of a connection with the hub handshake answer
// {} and every later one with `reply` instead: a hub that costs nothing, so that the client's
// own share of a round trip shows.
class EchoServer {
public:
    explicit EchoServer(std::string reply = {});
    ~EchoServer();

    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    std::uint16_t Port() const { return port_; }

private:
    void Serve();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::string reply_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tavero::orv::bench
