#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hub.h"
#include "recordlog.h"
#include "simulatedagent.h"
#include "simulatoroptions.h"
#include "specialistdirectory.h"

namespace tavero::orv::agentsim {

// A support-session request as the agent sends it with type code 1900 (Base64 of its JSON).
struct SessionRequest {
    std::string identifier;
    std::string userName;
    std::string userMail;
    std::string userPhone;
};

// The JSON text {"Identifier","UserMail","UserName","UserPhone"} of a request, Base64-encoded.
std::string EncodeSessionRequest(const SessionRequest& request);
std::string Base64Encode(std::string_view bytes);

// A stand-in for the local agent service: a hub server on 127.0.0.1 with the agent's behaviour
// behind it, steerable from code. Every member function may be called from any thread except
// the simulator's own I/O thread; calls that change something have been applied to the server
// (and their records queued for writing) when they return.
class AgentSimulator {
public:
    static constexpr std::size_t kOversizedMessageBytes = 16 * 1024 * 1024;

    explicit AgentSimulator(SimulatorOptions options = {});
    ~AgentSimulator();

    AgentSimulator(const AgentSimulator&) = delete;
    AgentSimulator& operator=(const AgentSimulator&) = delete;

    // Binds 127.0.0.1 at the configured port and starts serving. False (with the reason in
    // `error`) when the port cannot be bound or the simulator already runs.
    bool Start(std::string* error = nullptr);
    // Drops every connection and stops serving. Safe to call twice.
    void Stop();
    bool IsRunning() const;
    // The bound port (the chosen one when the options asked for port 0); 0 before Start.
    std::uint16_t Port() const;

    // --- What clients sent -------------------------------------------------------------
    RecordLog& Records();
    // Connections that completed their handshake and have not ended.
    std::size_t ConnectionCount(Hub hub) const;
    bool WaitForConnections(Hub hub, std::size_t count, std::chrono::milliseconds timeout) const;

    // --- Agent messages ----------------------------------------------------------------
    // Any agent message to every connection of a hub.
    void Push(Hub hub, int typeCode, std::string response);
    void SetState(int state);                                        // stores it and pushes 1100
    void SetVersion(std::string version);                            // stores it and pushes 1700
    void RequestSessionConfirmation(const SessionRequest& request);  // 1900
    void Notify(std::string messageKey);                             // 1901
    void OfferUpdate();                                              // 1902
    void StartRfbDaemon();                                           // 1903
    // A specialist writes to the workstation (100). The specialist need not be in the directory.
    void SendChatMessage(const Specialist& from, std::string message);
    void SetChatOnline(bool online);  // stores it and pushes 500

    // --- The agent's data --------------------------------------------------------------
    WorkstationValues Values() const;
    // Changes the stored values without telling any client.
    void UpdateValues(const std::function<void(WorkstationValues&)>& change);
    void PutSpecialist(Specialist specialist);
    std::vector<Specialist> Specialists() const;
    void AddConfigurationCode(std::string code, ConfigurationProfile profile);
    // SendResponse arguments received on the authorization and updates hubs, in order.
    std::vector<nlohmann::json> ConfirmationAnswers() const;

    // --- Faults ------------------------------------------------------------------------
    // Ends the TCP connections of a hub (of every hub when empty) without a closing handshake.
    void DropConnections(std::optional<Hub> hub = std::nullopt);
    // While false, invocations on the hub are recorded but wait unanswered; true answers them
    // in order.
    void SetAnswering(Hub hub, bool answering);
    // While false, the hub's current connections read nothing more from the client (a read under
    // way still takes its message), so that what the client writes backs up in the socket; true
    // reads on. New connections read as usual.
    void SetReading(Hub hub, bool reading);
    // Every answer on the hub (completion and the pushes it causes) waits this long.
    void SetAnswerDelay(Hub hub, std::chrono::milliseconds delay);
    // Sends `bytes` as one WebSocket message as they are (for example a broken record).
    void SendRawMessage(Hub hub, std::string bytes);
    // Sends a record that is not valid JSON, followed by the record separator.
    void SendMalformedRecord(Hub hub);
    void SendCloseRecord(Hub hub, std::optional<std::string> error, bool allowReconnect = false,
                         bool keepOpen = false);
    // One message of `bytes` bytes: a valid agent message (1901) padded to that size. The
    // default is exactly Beast's default read limit; one byte more exceeds it.
    void SendOversizedMessage(Hub hub, std::size_t bytes = kOversizedMessageBytes);
    // Refuses the handshakes of new connections on the hub with {"error": error}; nullopt
    // accepts them again.
    void RefuseHandshakes(Hub hub, std::optional<std::string> error);
    // New connections on the hub are dropped right after the WebSocket upgrade (an agent that is
    // shutting down); false accepts them again.
    void CloseOnAccept(Hub hub, bool close);
    // The next `count` completions on the hub are never sent (the pushes of those answers are).
    void LoseCompletions(Hub hub, int count);
    // The next `count` invocations on the hub are answered with an error completion carrying
    // `text`, as a hub server reports an exception of the method: no value, no push, no change.
    void FailAnswers(Hub hub, int count, std::string text);
    // How outgoing records are packed into WebSocket messages.
    void SetRecordShape(bool coalesce, bool split);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavero::orv::agentsim
