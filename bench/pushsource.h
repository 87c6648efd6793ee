#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavero::orv::bench {

// A hub-like WebSocket server on 127.0.0.1 that answers the protocol handshake with {} and then
// writes prepared WebSocket frames as fast as the socket takes them, one system call per batch.
// The producer must never be the bottleneck, so that a client's receive path is what is measured.
// Serves one client; frames are written on its own thread.
class PushSource {
public:
    PushSource();
    ~PushSource();

    PushSource(const PushSource&) = delete;
    PushSource& operator=(const PushSource&) = delete;

    std::uint16_t Port() const { return port_; }

    // Queues already framed bytes for the client; batches go out in order.
    void Emit(std::shared_ptr<const std::string> frames);

    // One unmasked, final text frame (server to client) carrying `payload`.
    static std::string FrameText(std::string_view payload);
    // One frame per message, concatenated.
    static std::string FrameTexts(const std::vector<std::string>& messages);

private:
    void Serve();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<const std::string>> jobs_;  // guarded by mutex_
    bool stopping_ = false;                                // guarded by mutex_
    int clientHandle_ = -1;                                // guarded by mutex_
    std::atomic<bool> accepted_{false};
    std::thread thread_;
};

}  // namespace tavero::orv::bench
