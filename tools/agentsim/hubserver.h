#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hub.h"
#include "recordlog.h"
#include "simulatedagent.h"
#include "simulatoroptions.h"

namespace tavero::orv::agentsim {

class HubSession;

// Faults a test can switch on for one hub.
struct HubFaults {
    bool answering = true;                     // false: invocations wait unanswered
    std::chrono::milliseconds answerDelay{0};  // each answer waits this long
    std::optional<std::string> refusal;        // handshakes are refused with this error
    bool closeOnAccept = false;                // new connections are dropped right after the upgrade
    int completionsToLose = 0;                 // the next so many completions are never sent
    int answersToFail = 0;                     // the next so many invocations fail (error completion)
    std::string failureText;                   // the "error" text of those completions
};

// The listening socket and every connection, with the simulated agent behind them. Everything
// here runs on the one I/O thread of the io_context; AgentSimulator posts calls onto it.
class HubServer {
public:
    // Called with the hub whenever a connection completes its handshake or ends.
    using ConnectionObserver = std::function<void(Hub hub, int delta)>;

    HubServer(boost::asio::io_context& io, SimulatorOptions options, RecordLog& log,
              ConnectionObserver observer);
    ~HubServer();

    // Binds 127.0.0.1:port and starts accepting; returns the bound port. Throws
    // boost::system::system_error when the port cannot be bound.
    std::uint16_t Listen(std::uint16_t port);
    // Stops accepting and drops every connection.
    void Shutdown();

    SimulatedAgent& Agent() { return agent_; }
    RecordLog& Log() { return log_; }
    const SimulatorOptions& Options() const { return options_; }
    HubFaults& Faults(Hub hub) { return faults_[hub]; }
    void SetRecordShape(bool coalesce, bool split);

    // Pushes to every established connection of `hub`.
    void Broadcast(Hub hub, const Push& push);
    // Pushes to one connection after a delay, if it is still there then.
    void PushLater(std::weak_ptr<HubSession> session, std::chrono::milliseconds delay, Push push);
    // Runs `action` on every established connection of `hub` (all hubs when empty).
    void ForEachSession(std::optional<Hub> hub, const std::function<void(HubSession&)>& action);

    // Session callbacks.
    void OnHandshakeCompleted(const std::shared_ptr<HubSession>& session);
    void OnSessionEnded(HubSession& session, bool wasEstablished);

private:
    void Accept();

    boost::asio::io_context& io_;
    SimulatorOptions options_;
    RecordLog& log_;
    ConnectionObserver observer_;
    boost::asio::ip::tcp::acceptor acceptor_;
    SimulatedAgent agent_;
    std::map<Hub, HubFaults> faults_;
    std::map<std::uint64_t, std::shared_ptr<HubSession>> sessions_;
    std::uint64_t nextId_ = 1;
    bool shuttingDown_ = false;
};

}  // namespace tavero::orv::agentsim
