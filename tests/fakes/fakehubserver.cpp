/*
 * Runs a WebSocket server on the loopback address that plays the hub's side for a client under
 * test and records what the client sends. A single io thread accepts, reads and writes; the public
 * methods run on the test's thread and either post work to the io thread or wait on a condition
 * variable for recorded results. A connection goes through the HTTP upgrade, which may be
 * rejected, then a read loop that can answer the protocol handshake and complete invocations by
 * itself. Only the latest connection is the current session, and a new one closes the one before
 * it.
 */
#include "fakes/fakehubserver.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace tavero::orv::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// The length is given explicitly: 31 characters of JSON and the 0x1e that ends a record. OnText
// compares a whole message with it, so only this exact spelling, sent as a message of its own,
// counts as the handshake.
constexpr std::string_view kProtocolHandshake{"{\"protocol\":\"json\",\"version\":1}\x1e", 32};

// State of one connection, used on the io thread only. The handlers of pending operations hold a
// shared_ptr to it, so a session that has been replaced lives until its last handler has run.
struct Session {
    explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    std::deque<std::string> outbox;
    bool writing = false;
    bool reading = true;
};

}  // namespace

// Handlers refer to this object by plain pointer, so the io thread must have ended before it is
// destroyed; the FakeHubServer destructor sees to that.
struct FakeHubServer::State {
    Options options;
    net::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    // io thread only
    std::shared_ptr<Session> session;

    // The mutex guards the members from here to the upgrade request, which both threads use. Code
    // that changes something a test can wait for also notifies the condition variable.
    mutable std::mutex mutex;
    std::condition_variable changed;
    int connections = 0;
    int pongs = 0;
    bool clientClosed = false;
    std::deque<std::string> texts;
    std::deque<std::string> pings;
    http::request<http::string_body> upgrade;

    void Accept() {
        acceptor.async_accept([self = this](error_code ec, tcp::socket socket) {
            if (ec) {
                return;
            }
            self->OnAccepted(std::move(socket));
            self->Accept();
        });
    }

    void OnAccepted(tcp::socket socket) {
        // The old session's pending read ends with an error other than a WebSocket close, so
        // replacing it does not set clientClosed.
        if (session) {
            error_code ignored;
            beast::get_lowest_layer(session->ws).socket().close(ignored);
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto current = std::make_shared<Session>(std::move(socket));
        session = current;
        // The upgrade request is read as plain HTTP, not by the WebSocket layer, so that it can be
        // recorded and, if wanted, refused.
        http::async_read(beast::get_lowest_layer(current->ws), current->buffer, current->upgrade,
                         [self = this, current](error_code ec, std::size_t) {
                             if (!ec) {
                                 self->OnUpgradeRequest(current);
                             }
                         });
    }

    void OnUpgradeRequest(const std::shared_ptr<Session>& current) {
        {
            // Stored before the upgrade is answered, so a test that has waited for the connection
            // finds the request in place.
            std::lock_guard lock(mutex);
            upgrade = current->upgrade;
        }
        // A refused upgrade is answered with 404 and is not counted as a connection. The response
        // is held by a shared_ptr because the asynchronous write refers to it until it completes.
        if (options.rejectUpgrade) {
            auto response = std::make_shared<http::response<http::string_body>>(http::status::not_found, 11);
            response->body() = "no hub here";
            response->prepare_payload();
            http::async_write(beast::get_lowest_layer(current->ws), *response,
                              [current, response](error_code, std::size_t) {
                                  error_code ignored;
                                  beast::get_lowest_layer(current->ws)
                                      .socket()
                                      .shutdown(tcp::socket::shutdown_both, ignored);
                              });
            return;
        }
        // Beast calls this from within a read, so control frames are noticed only while the read
        // loop is running.
        current->ws.control_callback([self = this](websocket::frame_type kind, beast::string_view payload) {
            std::lock_guard lock(self->mutex);
            if (kind == websocket::frame_type::ping) {
                self->pings.emplace_back(payload);
            } else if (kind == websocket::frame_type::pong) {
                ++self->pongs;
            }
            self->changed.notify_all();
        });
        current->ws.async_accept(current->upgrade, [self = this, current](error_code ec) {
            if (ec) {
                return;
            }
            {
                // Counted only once the WebSocket handshake has succeeded. Resetting clientClosed
                // makes WaitForClientClose speak of the newest connection.
                std::lock_guard lock(self->mutex);
                ++self->connections;
                self->clientClosed = false;
            }
            self->changed.notify_all();
            current->buffer.consume(current->buffer.size());
            self->Read(current);
        });
    }

    void Read(const std::shared_ptr<Session>& current) {
        current->ws.async_read(current->buffer, [self = this, current](error_code ec, std::size_t) {
            if (ec) {
                // Set only after a proper WebSocket close; a connection that merely breaks off
                // ends the loop without it.
                if (ec == websocket::error::closed) {
                    std::lock_guard lock(self->mutex);
                    self->clientClosed = true;
                    self->changed.notify_all();
                }
                return;
            }
            std::string text = beast::buffers_to_string(current->buffer.data());
            // A read appends to the buffer, so without this the next message would arrive glued to
            // this one.
            current->buffer.consume(current->buffer.size());
            // Answered before it is recorded: a test that sends something on seeing this text has
            // it queued behind the automatic answer. The text is moved away below, so the order
            // also matters for its content.
            self->OnText(current, text);
            {
                std::lock_guard lock(self->mutex);
                self->texts.push_back(std::move(text));
            }
            self->changed.notify_all();
            // After StopReading no further read is started, and what the client sends stays
            // unread.
            if (current->reading) {
                self->Read(current);
            }
        });
    }

    void OnText(const std::shared_ptr<Session>& current, std::string_view text) {
        if (options.answerHandshake && text == kProtocolHandshake) {
            Write(current, "{}\x1e");
            return;
        }
        if (!options.autoComplete) {
            return;
        }
        // One message may hold several records: "A\x1eB\x1e" is handled as "A", then "B". A tail
        // without the separator is taken as a last record and empties the text, which ends the
        // loop.
        while (!text.empty()) {
            const auto end = text.find('\x1e');
            const auto record = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            // With exceptions turned off, malformed JSON gives a discarded value, which is not an
            // object and is skipped.
            const auto value = nlohmann::json::parse(record, nullptr, false);
            if (value.is_object() && value.value("type", 0) == 1 && value.contains("arguments")) {
                // The completion echoes the first argument under the fixed id "0": arguments
                // [true, 5] give the result true.
                nlohmann::json completion{
                    {"type", 3}, {"invocationId", "0"}, {"result", value["arguments"][0]}};
                Write(current, completion.dump() + "\x1e");
            }
        }
    }

    // A WebSocket stream allows one write at a time, so messages queue here and the writing flag
    // tells whether a chain of WriteNext calls is already working through them. Runs on the io
    // thread only.
    void Write(const std::shared_ptr<Session>& current, std::string text) {
        current->outbox.push_back(std::move(text));
        if (!current->writing) {
            WriteNext(current);
        }
    }

    // Sends the front entry and calls itself from the completion handler until the outbox is
    // empty. With "a", "" and "b" queued, the client gets a text, a ping and a text, in that
    // order. After an error the remaining entries are dropped.
    void WriteNext(const std::shared_ptr<Session>& current) {
        if (!current->outbox.empty() && current->outbox.front().empty()) {
            // An empty entry stands for a ping control frame.
            current->writing = true;
            current->ws.async_ping({}, [self = this, current](error_code ec) {
                current->outbox.pop_front();
                if (ec) {
                    current->outbox.clear();
                    current->writing = false;
                    return;
                }
                self->WriteNext(current);
            });
            return;
        }
        if (current->outbox.empty()) {
            current->writing = false;
            return;
        }
        current->writing = true;
        current->ws.text(true);
        // The buffer points into the front entry, so that entry is removed only in the handler;
        // appending to a deque leaves references to its elements valid.
        current->ws.async_write(net::buffer(current->outbox.front()),
                                [self = this, current](error_code ec, std::size_t) {
                                    current->outbox.pop_front();
                                    if (ec) {
                                        current->outbox.clear();
                                        current->writing = false;
                                        return;
                                    }
                                    self->WriteNext(current);
                                });
    }

    // The predicate runs with the mutex held and may read the guarded members directly. It is
    // checked before waiting, so something that has already happened returns true at once.
    template <class Predicate>
    bool WaitFor(std::chrono::milliseconds timeout, Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }

    // Takes the oldest entry out of the queue, so each is handed out once; nullopt when none
    // arrives in time.
    std::optional<std::string> Pop(std::deque<std::string>& queue, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, timeout, [&] { return !queue.empty(); })) {
            return std::nullopt;
        }
        std::string value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

FakeHubServer::FakeHubServer() : FakeHubServer(Options{}) {}

FakeHubServer::FakeHubServer(Options options) : state_(std::make_shared<State>()) {
    state_->options = options;
    // Port 0 lets the system choose a free port, so servers in parallel tests do not collide.
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(net::socket_base::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // The first accept is started before the thread, as io.run() would return at once with no work
    // pending.
    state_->Accept();
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

FakeHubServer::~FakeHubServer() {
    // Stopping comes first, since the pending accept would otherwise keep run(), and with it the
    // join, from ending.
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t FakeHubServer::Port() const {
    return state_->acceptor.local_endpoint().port();
}

// Counts successful connections since the start, not those open now: to see a reconnect, wait for
// 2.
bool FakeHubServer::WaitForConnections(int count, std::chrono::milliseconds timeout) {
    return state_->WaitFor(timeout, [&] { return state_->connections >= count; });
}

int FakeHubServer::Connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

// Describes the latest upgrade request, refused ones included. A copy is returned because the next
// request overwrites the stored one.
std::string FakeHubServer::UpgradeTarget() const {
    std::lock_guard lock(state_->mutex);
    return std::string(state_->upgrade.target());
}

// A missing field gives an empty string; UpgradeHasField tells it apart from a field that is
// present but empty.
std::string FakeHubServer::UpgradeField(std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    return std::string(state_->upgrade[name]);
}

bool FakeHubServer::UpgradeHasField(std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    return state_->upgrade.find(name) != state_->upgrade.end();
}

// Posted because the session belongs to the io thread. The call returns before anything is sent,
// and the text is dropped if no client has connected by then. No record separator is added, so the
// caller includes it.
void FakeHubServer::SendText(std::string text) {
    net::post(state_->io, [state = state_.get(), text = std::move(text)]() mutable {
        if (state->session) {
            state->Write(state->session, std::move(text));
        }
    });
}

void FakeHubServer::SendPing() {
    SendText(std::string());
}

bool FakeHubServer::WaitForPongs(int count, std::chrono::milliseconds timeout) {
    return state_->WaitFor(timeout, [&] { return state_->pongs >= count; });
}

// Yields every text message in order of arrival, so the protocol handshake comes out too, even
// when it was answered automatically.
std::optional<std::string> FakeHubServer::NextText(std::chrono::milliseconds timeout) {
    return state_->Pop(state_->texts, timeout);
}

std::optional<std::string> FakeHubServer::NextPing(std::chrono::milliseconds timeout) {
    return state_->Pop(state_->pings, timeout);
}

// Takes the whole quiet period to return true, but gives false as soon as a text is waiting, which
// stays in the queue.
bool FakeHubServer::NoMoreText(std::chrono::milliseconds quiet) {
    return !state_->WaitFor(quiet, [&] { return !state_->texts.empty(); });
}

// The cancel ends the read in progress; the flag covers a read that had already completed and
// would start the next one. Waiting for the promise means both are done on return, and keeps the
// captured reference to it valid.
void FakeHubServer::StopReading() {
    std::promise<void> done;
    net::post(state_->io, [state = state_.get(), &done] {
        if (state->session) {
            state->session->reading = false;
            error_code ignored;
            beast::get_lowest_layer(state->session->ws).socket().cancel(ignored);
        }
        done.set_value();
    });
    done.get_future().wait();
}

// Cuts the connection without a WebSocket close frame, so the client sees it break off. Like
// StopReading it blocks until the io thread has done the work and would wait forever if called on
// that thread.
void FakeHubServer::Drop() {
    std::promise<void> done;
    net::post(state_->io, [state = state_.get(), &done] {
        if (state->session) {
            error_code ignored;
            auto& socket = beast::get_lowest_layer(state->session->ws).socket();
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        done.set_value();
    });
    done.get_future().wait();
}

bool FakeHubServer::WaitForClientClose(std::chrono::milliseconds timeout) {
    return state_->WaitFor(timeout, [&] { return state_->clientClosed; });
}

}  // namespace tavero::orv::testing
