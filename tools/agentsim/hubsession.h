#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "hub.h"
#include "hubprotocol.h"
#include "simulatedagent.h"

namespace tavero::orv::agentsim {

class HubServer;

// One client connection to one hub: the HTTP upgrade, the hub protocol's handshake, the
// invocations answered one at a time in arrival order, pushes, keep-alive pings and the faults
// the server injects. Lives on the server's I/O thread only.
class HubSession : public std::enable_shared_from_this<HubSession> {
public:
    HubSession(boost::asio::ip::tcp::socket socket, HubServer& server, std::uint64_t id);

    void Run();

    std::uint64_t Id() const { return id_; }
    std::optional<Hub> GetHub() const { return hub_; }
    // True between a successful protocol handshake and the end of the connection.
    bool IsEstablished() const { return handshakeDone_ && !ended_ && !closing_; }

    // Sends one agent message (an invocation record) to the client.
    void SendPush(const Push& push);
    // Sends bytes as one WebSocket text message exactly as given, outside the record shaping.
    void SendRawMessage(std::string bytes);
    // Sends a close record, then closes the WebSocket unless `keepOpen`.
    void SendCloseRecord(std::optional<std::string> error, bool allowReconnect, bool keepOpen);
    // Ends the TCP connection at once, without a closing handshake.
    void Drop();
    // Picks up waiting invocations after the server resumed answering.
    void ResumeDispatch();
    // Reads nothing more from the client (a read under way still takes its message), so that
    // what it writes backs up in the socket; then reads on again.
    void StopReading();
    void ResumeReading();

private:
    using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    struct Invocation {
        std::string target;
        std::optional<std::string> invocationId;
        nlohmann::json arguments;
        bool streaming = false;
    };

    struct Outgoing {
        std::string bytes;
        bool raw = false;  // written as its own message, never coalesced or split
    };

    void OnUpgradeRequest(boost::beast::error_code ec);
    void RejectUpgrade(unsigned status, std::string body);
    void OnAccepted(boost::beast::error_code ec);
    void ReadNext();
    void OnRead(boost::beast::error_code ec);
    void HandleRecord(std::string_view text);
    void HandleHandshake(std::string_view text);
    void HandleMessage(std::string_view text, const nlohmann::json& record);
    void Dispatch();
    void AnswerFirstInvocation();

    void Send(const nlohmann::json& record);
    void Enqueue(Outgoing outgoing);
    void Flush();
    void OnWritten(boost::beast::error_code ec);
    void CloseWithError();
    void CloseAfterOutput();
    void StartClosingHandshake();

    void ArmKeepAlive();
    void ArmClientTimeout();
    void End(boost::beast::error_code ec);

    HubServer& server_;
    std::uint64_t id_;
    WebSocket ws_;
    boost::beast::flat_buffer buffer_;
    std::unique_ptr<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<Hub> hub_;
    hubprotocol::RecordReader reader_;

    bool handshakeDone_ = false;
    bool closing_ = false;  // no more records are handled or answered
    bool closeAfterOutput_ = false;
    bool closeStarted_ = false;
    bool ended_ = false;

    std::deque<Invocation> invocations_;
    bool dispatching_ = false;

    std::deque<Outgoing> pending_;
    std::deque<std::string> messages_;
    bool flushScheduled_ = false;
    bool answering_ = false;  // inside AnswerFirstInvocation, which flushes when it ends
    bool writing_ = false;
    bool readPending_ = false;
    bool readingStopped_ = false;
    std::chrono::steady_clock::time_point lastOutput_;
    std::chrono::steady_clock::time_point lastInput_;
    bool clientPinged_ = false;

    boost::asio::steady_timer handshakeTimer_;
    boost::asio::steady_timer keepAliveTimer_;
    boost::asio::steady_timer clientTimer_;
    boost::asio::steady_timer answerTimer_;
};

}  // namespace tavero::orv::agentsim
