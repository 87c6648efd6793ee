/*
 * Runs a blocking WebSocket server on a thread of its own. The constructor is listening before
 * that thread starts, so clients can connect as soon as it returns. Serve takes connections in
 * turn, and a failed handshake, read or write ends only the current one.
 */
#include "echoserver.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <string_view>
#include <utility>

namespace tavero::orv::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

EchoServer::EchoServer(std::string reply)
    : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)), reply_(std::move(reply)) {
    // Port 0 let the system pick a free port; this reads back which.
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Serve(); });
}

EchoServer::~EchoServer() {
    // Set before the wake-up connection, so that Serve sees it once accept returns. A client still
    // connected holds up the join until its read ends.
    stopping_ = true;
    // The server thread sits in a blocking accept: a connection of our own wakes it up.
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    wake.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ignored);
    thread_.join();
}

void EchoServer::Serve() {
    while (!stopping_) {
        boost::system::error_code error;
        tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error || stopping_) {
            continue;
        }
        socket.set_option(tcp::no_delay(true), error);
        beast::websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept(error);
        if (error) {
            continue;
        }
        beast::flat_buffer buffer;
        bool first = true;
        for (;;) {
            ws.read(buffer, error);
            if (error) {
                break;
            }
            ws.text(ws.got_text());
            if (reply_.empty()) {
                ws.write(buffer.cdata(), error);
            } else {
                ws.write(net::buffer(first ? std::string_view("{}\x1e", 3) : std::string_view(reply_)),
                         error);
            }
            first = false;
            if (error) {
                break;
            }
            // Reading appends to the buffer: without this, "ab" then "cd" would be echoed as "ab"
            // and "abcd".
            buffer.consume(buffer.size());
        }
    }
}

}  // namespace tavero::orv::bench
