/*
 * Runs one client connection from the HTTP upgrade to its close. Run reads the upgrade request,
 * OnAccepted starts the read loop, and each record passes through HandleRecord to the handshake or
 * to HandleMessage. Invocations queue up and are answered one at a time. Answers, pushes and pings
 * go through Enqueue into pending_, which Flush packs into WebSocket messages written one after
 * another. closing_, closeAfterOutput_, closeStarted_ and ended_ mark the stages of the end, and
 * End reports it to the server.
 */
#include "hubsession.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/version.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "hubserver.h"

namespace tavero::orv::agentsim {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kServerName = "orv-agent-sim";
constexpr auto kUpgradeTimeout = std::chrono::seconds(30);
// Messages above this cannot hold a record the server would accept anyway.
constexpr std::uint64_t kLargestClientMessage = 4 * 1024 * 1024;

// Gives nothing both for a missing type and for one that is not an integer, such as "1" or 1.5;
// HandleMessage treats the two alike.
std::optional<int> RecordType(const json& record) {
    const auto type = record.find("type");
    if (type == record.end() || !type->is_number_integer()) {
        return std::nullopt;
    }
    return type->get<int>();
}

}  // namespace

// The timers share the stream's executor, so their handlers run on the same thread as its reads
// and writes and need no lock.
HubSession::HubSession(net::ip::tcp::socket socket, HubServer& server, std::uint64_t id)
    : server_(server),
      id_(id),
      ws_(std::move(socket)),
      handshakeTimer_(ws_.get_executor()),
      keepAliveTimer_(ws_.get_executor()),
      clientTimer_(ws_.get_executor()),
      answerTimer_(ws_.get_executor()) {}

void HubSession::Run() {
    // A member, because the read fills it after Run has returned; OnAccepted releases it.
    parser_ = std::make_unique<http::request_parser<http::string_body>>();
    // A request with a longer body makes the read fail, and the session ends without a response.
    parser_->body_limit(8 * 1024);
    beast::get_lowest_layer(ws_).expires_after(kUpgradeTimeout);
    http::async_read(
        beast::get_lowest_layer(ws_), buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnUpgradeRequest(ec); });
}

void HubSession::OnUpgradeRequest(beast::error_code ec) {
    if (ec) {
        End(ec);
        return;
    }
    const auto& request = parser_->get();
    hub_ = HubFromPath(request.target());
    if (!hub_) {
        spdlog::info("agentsim: connection {} asked for unknown path '{}'", id_,
                     std::string(request.target()));
        RejectUpgrade(404, "");
        return;
    }
    // Checked after the path, so a plain GET gets 400 on /chatHub but 404 on an unknown path.
    if (!websocket::is_upgrade(request)) {
        RejectUpgrade(400, "Connection ID required");
        return;
    }
    // The TCP deadline set in Run would otherwise go on running under the WebSocket and cut it off
    // after 30 seconds.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    // Of the suggested limits only the one on the opening and closing handshakes stays. Silence
    // and pings are handled with protocol records, by ArmClientTimeout and ArmKeepAlive.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    // Per-message compression is declined: the agent does not offer it.
    websocket::permessage_deflate deflate;
    deflate.server_enable = false;
    ws_.set_option(deflate);
    // A larger message makes the read fail, and OnRead then ends the session.
    ws_.read_message_max(kLargestClientMessage);
    // The decorator runs while the upgrade response is built, so it must be set before
    // async_accept.
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code e) { self->OnAccepted(e); });
}

void HubSession::RejectUpgrade(unsigned status, std::string body) {
    auto response =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    response->set(http::field::server, kServerName);
    response->set(http::field::content_type, "text/plain");
    response->body() = std::move(body);
    response->keep_alive(false);
    // Sets Content-Length from the body, so it must come after the assignment: 22 for "Connection
    // ID required", 0 for the empty 404.
    response->prepare_payload();
    // The write only refers to the response, so the handler holds a shared pointer to it until the
    // last byte is out.
    http::async_write(beast::get_lowest_layer(ws_), *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                          beast::error_code ignored;
                          beast::get_lowest_layer(self->ws_).socket().shutdown(
                              net::ip::tcp::socket::shutdown_send, ignored);
                          self->End(ec);
                      });
}

void HubSession::OnAccepted(beast::error_code ec) {
    if (ec) {
        End(ec);
        return;
    }
    parser_.reset();
    spdlog::info("agentsim: connection {} opened {}", id_, HubPath(*hub_));
    if (server_.Faults(*hub_).closeOnAccept) {
        // An agent on its way down: the upgrade goes through, then the connection ends.
        Drop();
        return;
    }
    // The keep-alive and client timers measure from these times, so both need a value before
    // either timer is armed.
    lastOutput_ = lastInput_ = Clock::now();
    handshakeTimer_.expires_after(server_.Options().handshakeTimeout);
    handshakeTimer_.async_wait([weak = weak_from_this()](beast::error_code e) {
        auto self = weak.lock();
        // Cancelling cannot call back a handler that is already queued, so the session's state is
        // checked as well as the error.
        if (e || !self || self->handshakeDone_ || self->closing_) {
            return;
        }
        spdlog::info("agentsim: connection {} sent no handshake in time", self->id_);
        self->Send(json{{"error", hubprotocol::kHandshakeCanceled}});
        self->CloseAfterOutput();
    });
    ReadNext();
}

// A read in progress is not cancelled: its message is still handled, and OnRead then starts no
// further read.
void HubSession::StopReading() {
    readingStopped_ = true;
}

void HubSession::ResumeReading() {
    readingStopped_ = false;
    // The stream allows one read at a time. If reading is stopped and resumed before the pending
    // message arrives, the old read simply carries on.
    if (!readPending_ && !ended_) {
        ReadNext();
    }
}

void HubSession::ReadNext() {
    readPending_ = true;
    ws_.async_read(buffer_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void HubSession::OnRead(beast::error_code ec) {
    readPending_ = false;
    if (ec) {
        End(ec);
        return;
    }
    lastInput_ = Clock::now();
    // A flat buffer holds the message in one piece: records are read where they lie.
    const auto data = buffer_.cdata();
    reader_.Feed(std::string_view(static_cast<const char*>(data.data()), data.size()),
                 [this](std::string_view record) {
                     // When one message holds several records, those after the one that began the
                     // close are dropped.
                     if (!closing_) {
                         HandleRecord(record);
                     }
                 });
    // Released only after Feed, whose views may point into this buffer.
    buffer_.consume(buffer_.size());
    // HandleRecord checks finished records only; this check keeps a client that sends no separator
    // from growing the carried bytes without limit.
    if (!closing_ && reader_.PendingBytes() > server_.Options().maximumClientRecordBytes) {
        spdlog::info("agentsim: connection {} sent an unfinished record above the size limit", id_);
        CloseWithError();
    }
    // Reading goes on while closing, so that the client's close frame is taken in.
    if (!ended_ && !readingStopped_) {
        ReadNext();
    }
}

void HubSession::HandleRecord(std::string_view text) {
    json record = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    const bool parsed = !record.is_discarded();
    if (!parsed) {
        // Null stands in for the discarded value, so the log entry holds a regular JSON value.
        record = nullptr;
    }
    // Logged before the checks below, so that oversized, refused and malformed records show up
    // too.
    server_.Log().Add({*hub_, id_, std::string(text), record, Clock::now()});
    if (text.size() > server_.Options().maximumClientRecordBytes) {
        spdlog::info("agentsim: connection {} sent a record of {} bytes", id_, text.size());
        CloseWithError();
        return;
    }
    if (!handshakeDone_) {
        HandleHandshake(text);
        return;
    }
    if (!parsed) {
        spdlog::info("agentsim: connection {} sent a record that is not JSON", id_);
        CloseWithError();
        return;
    }
    HandleMessage(text, record);
}

void HubSession::HandleHandshake(std::string_view text) {
    // The first record decides the handshake either way, so the time limit no longer applies.
    handshakeTimer_.cancel();
    // A refusal set for the hub goes first: even a well-formed request gets its text.
    std::optional<std::string> error = server_.Faults(*hub_).refusal;
    if (!error) {
        error = hubprotocol::CheckHandshake(text);
    }
    if (error) {
        spdlog::info("agentsim: connection {} handshake refused: {}", id_, *error);
        Send(json{{"error", *error}});
        CloseAfterOutput();
        return;
    }
    handshakeDone_ = true;
    // The empty object is the protocol's word of acceptance and must be queued before the server
    // adds its greeting.
    Send(json::object());
    server_.OnHandshakeCompleted(shared_from_this());
    ArmKeepAlive();
}

// Invocations are only queued here and answered later through Dispatch. A record without a usable
// type or with a malformed invocation ends the connection, while an unknown type is skipped.
void HubSession::HandleMessage(std::string_view text, const json& record) {
    const auto type = record.is_object() ? RecordType(record) : std::nullopt;
    if (!type) {
        spdlog::info("agentsim: connection {} sent a record without a type: {}", id_, text);
        CloseWithError();
        return;
    }
    switch (*type) {
        case hubprotocol::kInvocation:
        case hubprotocol::kStreamInvocation: {
            const auto target = record.find("target");
            const auto id = record.find("invocationId");
            const auto arguments = record.find("arguments");
            // The id and the arguments may be missing, but if present they must have the right
            // type: {"type":1,"target":"x"} passes, and with "invocationId":7 added it does not.
            if (target == record.end() || !target->is_string() || (id != record.end() && !id->is_string()) ||
                (arguments != record.end() && !arguments->is_array())) {
                spdlog::info("agentsim: connection {} sent a malformed invocation: {}", id_, text);
                CloseWithError();
                return;
            }
            Invocation invocation;
            invocation.target = target->get<std::string>();
            if (id != record.end()) {
                invocation.invocationId = id->get<std::string>();
            }
            invocation.arguments = arguments != record.end() ? *arguments : json::array();
            invocation.streaming = *type == hubprotocol::kStreamInvocation;
            invocations_.push_back(std::move(invocation));
            Dispatch();
            return;
        }
        case hubprotocol::kPing:
            // The timeout starts with the first ping, so a client that never pings is not closed
            // for silence. Later pings need nothing more: OnRead has already moved lastInput_, and
            // the timer arms itself again.
            if (!clientPinged_) {
                clientPinged_ = true;
                ArmClientTimeout();
            }
            return;
        case hubprotocol::kClose:
            // A server acknowledges the client's close record with its own before it closes.
            spdlog::info("agentsim: connection {} sent a close record", id_);
            if (!closing_) {
                Send(hubprotocol::CloseRecord(std::nullopt, false));
            }
            closing_ = true;
            CloseAfterOutput();
            return;
        case hubprotocol::kStreamItem:
        case hubprotocol::kCancelInvocation:
            // No hub method streams, so there is nothing to feed or cancel.
            return;
        default:
            // Later protocol versions may add record types; a server skips the ones it does not know.
            spdlog::info("agentsim: connection {} sent a record of unknown type {}", id_, *type);
            return;
    }
}

// Restarts a queue that Dispatch left alone while answering was off; otherwise it would wait until
// another invocation arrived.
void HubSession::ResumeDispatch() {
    Dispatch();
}

// Starts the answer to the oldest invocation unless one is under way. dispatching_ stays set from
// here until AnswerFirstInvocation is done and calls Dispatch again, so invocations are answered
// singly and in order of arrival.
void HubSession::Dispatch() {
    if (dispatching_ || invocations_.empty() || closing_ || ended_ || !server_.Faults(*hub_).answering) {
        return;
    }
    dispatching_ = true;
    const auto delay = server_.Faults(*hub_).answerDelay;
    if (delay.count() <= 0) {
        // Posted rather than called, because AnswerFirstInvocation ends in Dispatch: with direct
        // calls, a hundred queued invocations would nest a hundred deep.
        net::post(ws_.get_executor(), [self = shared_from_this()] { self->AnswerFirstInvocation(); });
        return;
    }
    answerTimer_.expires_after(delay);
    // This handler owns the session while it waits; End cancels the timer and so lets go of it.
    answerTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            self->dispatching_ = false;
            return;
        }
        self->AnswerFirstInvocation();
    });
}

void HubSession::AnswerFirstInvocation() {
    // The session may have begun to close while the answer was waiting; the invocation then stays
    // unanswered.
    if (closing_ || ended_ || invocations_.empty()) {
        dispatching_ = false;
        return;
    }
    // Everything this answer sends is written together once it is complete, here rather than
    // from a handler of its own.
    answering_ = true;
    // A destructor, so that it covers every way out of the function. If a flush is already posted
    // or a write is running, the records stay in pending_ and go out with that.
    struct FlushOnExit {
        HubSession& session;
        ~FlushOnExit() {
            session.answering_ = false;
            if (!session.pending_.empty() && !session.flushScheduled_) {
                session.Flush();
            }
        }
    } flushOnExit{*this};
    Invocation invocation = std::move(invocations_.front());
    invocations_.pop_front();

    // Whichever branch fills it, the order of sending is the same: pushes before the completion,
    // the completion, pushes after it, broadcasts, then delayed pushes. The first two branches set
    // only the error.
    Answer answer;
    auto& failing = server_.Faults(*hub_);
    if (failing.answersToFail > 0) {
        // The agent failed: an error completion and nothing else, nothing changed.
        --failing.answersToFail;
        spdlog::info("agentsim: connection {} fails invocation '{}'", id_, invocation.target);
        answer.error = failing.failureText;
    } else if (invocation.streaming) {
        answer.error = fmt::format(
            "The client attempted to invoke the non-streaming '{}' method with a streaming invocation.",
            invocation.target);
    } else {
        answer = server_.Agent().Invoke(*hub_, invocation.target, invocation.arguments);
    }
    for (const auto& push : answer.beforeCompletion) {
        SendPush(push);
    }
    // An invocation without an id asks for no completion.
    auto& faults = server_.Faults(*hub_);
    // Only a completion that was due uses up the count: at 1, an invocation without an id leaves
    // it at 1, and the next one with an id brings it to 0. The pushes around a lost completion
    // still go out.
    if (invocation.invocationId && faults.completionsToLose > 0) {
        --faults.completionsToLose;
        spdlog::info("agentsim: connection {} loses the completion of invocation '{}'", id_,
                     *invocation.invocationId);
    } else if (invocation.invocationId) {
        const auto& id = *invocation.invocationId;
        if (answer.error) {
            Send(hubprotocol::CompletionWithError(id, *answer.error));
        } else if (answer.result) {
            // The text is already framed, so it bypasses Send, which would frame it again.
            Enqueue({hubprotocol::CompletionWithResultFrame(id, *answer.result), false});
        } else {
            Send(hubprotocol::CompletionWithoutResult(id));
        }
    }
    for (const auto& push : answer.afterCompletion) {
        SendPush(push);
    }
    for (const auto& [hub, push] : answer.toHubs) {
        // If this session is on that hub it is reached too; its copy joins this answer's output,
        // while other sessions schedule their own.
        server_.Broadcast(hub, push);
    }
    for (auto& [delay, push] : answer.later) {
        server_.PushLater(weak_from_this(), delay, std::move(push));
    }
    // Cleared before the call, or Dispatch would return at once and the queue would stand still.
    dispatching_ = false;
    Dispatch();
}

void HubSession::SendPush(const Push& push) {
    Send(hubprotocol::PushRecord(hubprotocol::kPushTarget, push.typeCode, push.response));
}

// The raw mark makes Flush send the bytes as one message of their own, neither joined with
// neighbours nor split, and no separator is added.
void HubSession::SendRawMessage(std::string bytes) {
    Enqueue({std::move(bytes), true});
}

void HubSession::SendCloseRecord(std::optional<std::string> error, bool allowReconnect, bool keepOpen) {
    Send(hubprotocol::CloseRecord(std::move(error), allowReconnect));
    // With keepOpen the close record is only sent: closing_ stays as it was, so reading and
    // answering go on.
    if (!keepOpen) {
        closing_ = true;
        CloseAfterOutput();
    }
}

void HubSession::Send(const json& record) {
    Enqueue({hubprotocol::Frame(record), false});
}

void HubSession::Enqueue(Outgoing outgoing) {
    // closing_ is not checked, since the final error or close record may be queued after it is
    // set. Once the WebSocket close has begun, nothing more may be written.
    if (ended_ || closeStarted_) {
        return;
    }
    pending_.push_back(std::move(outgoing));
    // Stamped when queued, not when written; every outgoing record thus puts off the next ping.
    lastOutput_ = Clock::now();
    // Records produced by one handler are written together, like a server's output pipe.
    if (!flushScheduled_ && !answering_) {
        flushScheduled_ = true;
        net::post(ws_.get_executor(), [self = shared_from_this()] {
            self->flushScheduled_ = false;
            self->Flush();
        });
    }
}

// Packs all of pending_ into messages_ and starts the first write; OnWritten sends the rest and
// comes back here. Records A and B, a raw R and then C become AB, R, C with coalescing and A, B,
// R, C without it.
void HubSession::Flush() {
    // The stream allows one write at a time. A call made meanwhile loses nothing, because
    // OnWritten flushes again.
    if (writing_ || ended_) {
        return;
    }
    const auto& options = server_.Options();
    std::string joined;
    const auto finishJoined = [&] {
        if (joined.empty()) {
            return;
        }
        if (options.splitRecords) {
            // Cut inside the first record so that no message ends on a separator.
            const auto firstEnd = joined.find(hubprotocol::kRecordSeparator);
            // Framed records end in a separator, so one is always found. With it at position 20
            // the cut falls at 10; for {} it is at 2, so the first message is just the opening
            // brace. The lower limit of 1 keeps the first part from being empty.
            const auto cut = std::max<std::size_t>(1, firstEnd / 2);
            messages_.push_back(joined.substr(0, cut));
            messages_.push_back(joined.substr(cut));
        } else {
            messages_.push_back(joined);
        }
        joined.clear();
    };
    while (!pending_.empty()) {
        Outgoing outgoing = std::move(pending_.front());
        pending_.pop_front();
        if (outgoing.raw) {
            // What has been joined so far must go ahead of the raw bytes to keep the order.
            finishJoined();
            messages_.push_back(std::move(outgoing.bytes));
            continue;
        }
        joined += outgoing.bytes;
        if (!options.coalesceRecords) {
            finishJoined();
        }
    }
    finishJoined();
    if (messages_.empty()) {
        // Everything queued has been written, so a requested close may begin; starting it earlier
        // would lose the last records.
        if (closeAfterOutput_) {
            StartClosingHandshake();
        }
        return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer only refers to the string, so the entry has to stay in messages_ until OnWritten
    // removes it.
    ws_.async_write(net::buffer(messages_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWritten(ec); });
}

void HubSession::OnWritten(beast::error_code ec) {
    writing_ = false;
    if (ec) {
        End(ec);
        return;
    }
    messages_.pop_front();
    if (!messages_.empty()) {
        writing_ = true;
        ws_.async_write(
            net::buffer(messages_.front()),
            [self = shared_from_this()](beast::error_code e, std::size_t) { self->OnWritten(e); });
        return;
    }
    // Records queued during the writes are still in pending_, and a requested close waits for this
    // call as well.
    Flush();
}

void HubSession::CloseWithError() {
    // A second error while closing does nothing, so the client gets one close record rather than
    // several.
    if (closing_) {
        return;
    }
    Send(hubprotocol::CloseRecord(std::string(hubprotocol::kConnectionClosedWithError), true));
    closing_ = true;
    CloseAfterOutput();
}

void HubSession::CloseAfterOutput() {
    closing_ = true;
    closeAfterOutput_ = true;
    // A running write or a posted flush ends in Flush, which sees closeAfterOutput_. With neither,
    // nothing else would start the close, so it is done here.
    if (!writing_ && !flushScheduled_) {
        Flush();
    }
}

void HubSession::StartClosingHandshake() {
    // Flush can come here more than once, but the stream may be closed only once.
    if (closeStarted_ || ended_) {
        return;
    }
    closeStarted_ = true;
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            self->End(ec);
        }
        // Otherwise the pending read ends once the client's close frame arrives.
    });
}

// Cuts the connection without a close record or a closing handshake, so queued output is lost. The
// pending read fails afterwards, and its call to End finds the session already ended.
void HubSession::Drop() {
    if (ended_) {
        return;
    }
    spdlog::info("agentsim: dropping connection {}", id_);
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    End(net::error::connection_aborted);
}

// Aims the timer one interval past the last output instead of moving it with each record. With 15
// s and output at 0 s and 10 s, it wakes at 15 s, finds 5 s of silence, sends nothing and aims at
// 25 s. An interval of zero or less turns pings off.
void HubSession::ArmKeepAlive() {
    const auto interval = server_.Options().keepAliveInterval;
    if (interval.count() <= 0 || ended_ || closing_) {
        return;
    }
    keepAliveTimer_.expires_at(lastOutput_ + interval);
    keepAliveTimer_.async_wait([weak = weak_from_this(), interval](beast::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || self->ended_ || self->closing_) {
            return;
        }
        if (Clock::now() - self->lastOutput_ >= interval) {
            self->Send(hubprotocol::PingRecord());
        }
        self->ArmKeepAlive();
    });
}

// The same scheme for input: with 30 s and messages at 0 s and 20 s, the timer wakes at 30 s,
// finds 10 s of silence and aims at 50 s. A timeout of zero or less turns the check off.
void HubSession::ArmClientTimeout() {
    const auto timeout = server_.Options().clientTimeout;
    if (timeout.count() <= 0 || ended_ || closing_) {
        return;
    }
    clientTimer_.expires_at(lastInput_ + timeout);
    clientTimer_.async_wait([weak = weak_from_this(), timeout](beast::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || self->ended_ || self->closing_) {
            return;
        }
        if (Clock::now() - self->lastInput_ >= timeout) {
            spdlog::info("agentsim: connection {} silent for too long after its first ping", self->id_);
            self->CloseWithError();
            return;
        }
        self->ArmClientTimeout();
    });
}

// Reached from failed reads, writes and closes, from a rejected upgrade and from Drop. The first
// call does the work and its error is the one logged.
void HubSession::End(beast::error_code ec) {
    if (ended_) {
        return;
    }
    // The server's registry may hold the last owner; stay alive until this call is done.
    const auto self = shared_from_this();
    const bool wasEstablished = handshakeDone_;
    // Set before the cancels and the callback, so that whatever comes back into the session finds
    // it ended.
    ended_ = true;
    closing_ = true;
    handshakeTimer_.cancel();
    keepAliveTimer_.cancel();
    clientTimer_.cancel();
    answerTimer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // There is no hub if the request could not be read or named an unknown path.
    if (hub_) {
        spdlog::info("agentsim: connection {} on {} ended ({})", id_, HubPath(*hub_), ec.message());
    }
    // Called even if the upgrade never took place, because the registry has held the session since
    // it was accepted.
    server_.OnSessionEnded(*this, wasEstablished);
}

}  // namespace tavero::orv::agentsim
