#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "Communication/hubtype.h"
#include "Entities/Chat/chatmessage.h"
#include "Entities/stateinfo.h"

namespace tavero::orv::communication {
class HubConnectionKeeper;
class WebSocketRequestManager;
}  // namespace tavero::orv::communication

namespace tavero::orv::services {

// One agent hub as the windows see it: connected in the background and kept connected (the
// agent restarts after every update it installs, and may come up after the program), with every
// message the hub pushes turned into a typed signal. Owns the hub's request manager (through its
// reconnect keeper) and the routing of pushed messages by the type-code catalogue.
//
// Threads: built, started, asked and destroyed on one thread (the UI thread). Every signal is
// emitted on that thread, in the order the hub delivered what it stands for: the reader thread
// only hands messages over. A receiver connected before the event loop next runs therefore hears
// everything the agent said since Start(), its greeting included.
class AgentSession : public QObject {
    Q_OBJECT

public:
    AgentSession(communication::HubType hub, std::uint16_t port, QObject* parent = nullptr);
    // Stops the hub: ends a reconnect in progress and joins the hub's threads. No signal of this
    // session is emitted afterwards.
    ~AgentSession() override;

    AgentSession(const AgentSession&) = delete;
    AgentSession& operator=(const AgentSession&) = delete;

    communication::HubType Hub() const { return hub_; }

    // Limits the routed messages to these type codes (before Start); any other is logged as
    // unhandled. By default every code the catalogue knows for the hub is routed.
    void SetHandledTypeCodes(std::set<int> typeCodes);

    // Begins connecting in the background at once and never blocks. While the agent cannot be
    // reached the hub keeps trying with the reconnect policy's waits.
    void Start();
    // Starts with a manager that is already connected (its loss is handled as any later one).
    void Start(std::shared_ptr<communication::WebSocketRequestManager> connected);

    bool IsConnected() const;
    // Whether a connection was ever up since Start(): before that the agent was never reached
    // (at login it often starts after the program), so nothing was "lost" yet.
    bool HasBeenConnected() const { return everConnected_; }
    // The connected manager; null while not connected.
    std::shared_ptr<communication::WebSocketRequestManager> Manager() const;

    // Sends through the current manager. While the hub is not connected the future has already
    // failed with RequestError(ConnectionLost).
    std::future<nlohmann::json> Send(nlohmann::json request, std::string_view target, int timeoutSeconds);
    // The request envelope {"TypeCode", "Request"} to "ProcessRequest", with the current request
    // time-out.
    std::future<nlohmann::json> SendRequest(int typeCode, std::string body = "{}");

Q_SIGNALS:
    // After each connection (the first one included) and after each loss, in that order.
    void Connected();
    void Lost();

    // User hub.
    void StateChanged(tavero::orv::entities::StateInfo state);
    void VersionChanged(const QString& version);
    void ConfirmationRequested(const QString& message);
    void NotificationReceived(const QString& message);
    void UpdateConfirmationRequested();
    void StartRfbDaemonRequested();
    void OneTimePasswordRead(const QString& text);
    void HostUrlRead(const QString& text);
    void GroupCodeRead(const QString& text);
    void MainPasswordConfiguredRead(bool isConfigured);
    void ConfirmationRequiredRead(bool isRequired);
    void OneTimePasswordEnabledRead(bool isEnabled);
    // The agent's own message after a one-time-password switch was written.
    void OneTimePasswordSwitchChanged(bool isEnabled);

    // Chat hub.
    void ChatMessageReceived(tavero::orv::entities::chat::ChatMessage message);
    void SpecialistListReceived(const std::string& response);
    void ChatConnectionStateChanged(bool isConnected);

private:
    // Reader threads: reads one pushed message and posts its signal to this object's thread.
    void Route(const nlohmann::json& message);
    void CreateKeeper();
    // This object's thread.
    void OnConnected();
    void OnLost();
    // Emits Connected() once per connection, before anything that connection brought: the reader
    // can hand over the agent's greeting before the keeper tells of the connection it belongs to.
    void AnnounceConnection();

    communication::HubType hub_;
    std::uint16_t port_;
    std::set<int> handledTypeCodes_;
    bool started_ = false;
    bool everConnected_ = false;  // UI thread only
    bool announced_ = false;      // Connected() told for the current connection; UI thread only
    std::unique_ptr<communication::HubConnectionKeeper> keeper_;
};

// True exactly when the response text, lower-cased, is "true".
bool AgentFlag(const std::string& text);

}  // namespace tavero::orv::services
