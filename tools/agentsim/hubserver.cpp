/*
 * Accepts connections, wraps each in a HubSession and keeps it in a registry by id until it
 * reports its end. Accept starts itself again after each connection, and pushes reach the sessions
 * through Broadcast or a timer. Sessions call back when their handshake is done and when they end,
 * which drives the observer's +1 and -1. There are no locks, so calls must come on the I/O thread.
 */
#include "hubserver.h"

#include <spdlog/spdlog.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/steady_timer.hpp>
#include <vector>

#include "hubsession.h"

namespace tavero::orv::agentsim {

namespace net = boost::asio;

HubServer::HubServer(net::io_context& io, SimulatorOptions options, RecordLog& log,
                     ConnectionObserver observer)
    : io_(io), options_(options), log_(log), observer_(std::move(observer)), acceptor_(io) {
    agent_.SetSpecialistReplyDelay(options_.specialistReplyDelay);
}

HubServer::~HubServer() = default;

std::uint16_t HubServer::Listen(std::uint16_t port) {
    // Loopback only: the agent is never reachable from another machine.
    const net::ip::tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    acceptor_.open(endpoint.protocol());
    // Lets a restarted server take a port on which old connections still linger; it has to be set
    // before bind.
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    Accept();
    // For port 0 the system picks a free port, so the number is read back from the socket.
    return acceptor_.local_endpoint().port();
}

void HubServer::Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, net::ip::tcp::socket socket) {
        if (ec) {
            // Closing the acceptor aborts the pending accept; that is the normal way out and
            // deserves no warning.
            if (ec != net::error::operation_aborted) {
                spdlog::warn("agentsim: accept failed: {}", ec.message());
            }
            if (shuttingDown_ || !acceptor_.is_open()) {
                return;
            }
        } else {
            // Like a real hub server: small records go out at once instead of waiting for the
            // client's delayed acknowledgement.
            boost::system::error_code ignored;
            socket.set_option(net::ip::tcp::no_delay(true), ignored);
            auto session = std::make_shared<HubSession>(std::move(socket), *this, nextId_++);
            // The registry shares ownership with the session's own pending handlers;
            // OnSessionEnded removes the entry by the same id.
            sessions_.emplace(session->Id(), session);
            session->Run();
        }
        Accept();
    });
}

void HubServer::Shutdown() {
    shuttingDown_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    // Copied first: dropping a connection takes it out of the registry.
    auto remaining = sessions_;
    for (auto& [id, session] : remaining) {
        session->Drop();
    }
}

void HubServer::SetRecordShape(bool coalesce, bool split) {
    options_.coalesceRecords = coalesce;
    options_.splitRecords = split;
}

void HubServer::Broadcast(Hub hub, const Push& push) {
    ForEachSession(hub, [&](HubSession& session) { session.SendPush(push); });
}

void HubServer::PushLater(std::weak_ptr<HubSession> session, std::chrono::milliseconds delay, Push push) {
    // The handler captures its own timer, which keeps it alive until it fires. The session is held
    // weakly, so a waiting push does not prolong its life.
    auto timer = std::make_shared<net::steady_timer>(io_, delay);
    timer->async_wait(
        [timer, session = std::move(session), push = std::move(push)](boost::system::error_code ec) {
            if (ec) {
                return;
            }
            if (auto target = session.lock(); target && target->IsEstablished()) {
                target->SendPush(push);
            }
        });
}

void HubServer::ForEachSession(std::optional<Hub> hub, const std::function<void(HubSession&)>& action) {
    // Copied first: an action may end a session, which takes it out of the registry.
    std::vector<std::shared_ptr<HubSession>> targets;
    for (const auto& [id, session] : sessions_) {
        // A connection still before its handshake is passed over, since the client expects the
        // handshake reply as its first record.
        if (session->IsEstablished() && (!hub || session->GetHub() == hub)) {
            targets.push_back(session);
        }
    }
    for (const auto& session : targets) {
        action(*session);
    }
}

void HubServer::OnHandshakeCompleted(const std::shared_ptr<HubSession>& session) {
    // The hub is set during the upgrade, before a record can be read, so it is present here.
    const Hub hub = *session->GetHub();
    for (const auto& push : options_.greet ? agent_.Greeting(hub) : std::vector<Push>{}) {
        session->SendPush(push);
    }
    if (observer_) {
        observer_(hub, +1);
    }
}

void HubServer::OnSessionEnded(HubSession& session, bool wasEstablished) {
    // A connection that never finished its handshake was not reported with +1, so it must not be
    // reported with -1.
    if (wasEstablished && observer_ && session.GetHub()) {
        observer_(*session.GetHub(), -1);
    }
    // This may release the registry's last hold on the session; HubSession::End keeps one of its
    // own until it returns.
    sessions_.erase(session.Id());
}

}  // namespace tavero::orv::agentsim
