#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Communication/hubtype.h"
#include "Communication/typecodes.h"
#include "Entities/Chat/chatmessage.h"
#include "Entities/stateinfo.h"
#include "Services/agentreply.h"
#include "Services/batchedhandoff.h"

namespace tavero::orv::communication {
class HubConnectionKeeper;
class WebSocketRequestManager;
struct RequestOutcome;
}  // namespace tavero::orv::communication

namespace tavero::orv::services {

// Told how one request ended; see AgentSession::Request.
using ReplyHandler = std::function<void(const AgentReply&)>;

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
    // What of the agent's may wait for this object's thread (before Start). A connection whose
    // next message would pass it is ended as a misbehaving peer: what waits is still delivered,
    // then Lost(), and the hub comes back after the reconnect policy's waits.
    void SetHandOffLimits(BatchedHandOff::Limits limits);
    // What waits for this object's thread now, and the most that ever did.
    BatchedHandOff::Load WaitingLoad() const { return handOff_->WaitingLoad(); }
    BatchedHandOff::Load PeakLoad() const { return handOff_->PeakLoad(); }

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

    // The way a window asks the agent. Sends the envelope {"TypeCode", "Request"} to
    // "ProcessRequest" through the current manager, with the current request time-out, and calls
    // `handler` exactly once with how it ended: on `context`'s thread, always queued (never inside
    // this call), and never when `context` (or this session) is gone by then. While the hub is
    // down the handler gets ConnectionLost. The answer is decoded as the catalogue says
    // (AgentReply::result for codes read as a Result). `context` is an object of this session's
    // thread; null stands for the session itself.
    void Request(int typeCode, std::string body, QObject* context, ReplyHandler handler);
    // The same for any hub method (for example "SendResponse" of the confirmations); the answer is
    // not decoded as a Result.
    void Invoke(nlohmann::json argument, std::string_view target, QObject* context, ReplyHandler handler);

    // The number of the current connection: each connection gets a new one (1, 2, ...); 0 while
    // none is up. A reply carries the number of the connection its request went out on.
    std::uint64_t connectionId() const;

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

    // Chat hub.
    void ChatMessageReceived(tavero::orv::entities::chat::ChatMessage message);
    void SpecialistListReceived(const std::string& response);
    void ChatConnectionStateChanged(bool isConnected);

private:
    // Reader threads: reads one pushed message and posts its signal to this object's thread.
    void Route(const nlohmann::json& message);
    // Reader threads: hands `emit` (which holds `bytes` of the agent's text) to this object's
    // thread, or ends the connection when too much waits there already (PeerMisbehaviour).
    template <typename Emit>
    void HandOver(Emit emit, std::size_t bytes);
    void CreateKeeper();
    // This object's thread.
    void OnConnected();
    void OnLost();
    // Emits Connected() once per connection, before anything that connection brought: the reader
    // can hand over the agent's greeting before the keeper tells of the connection it belongs to.
    void AnnounceConnection();
    void Ask(nlohmann::json argument, std::string_view target, std::optional<communication::AnswerKind> kind,
             QObject* context, ReplyHandler handler);
    // This object's thread: hands one request's outcome to its handler.
    void Answer(std::uint64_t requestId, communication::RequestOutcome outcome);
    std::uint64_t ConnectionIdOf(
        const std::shared_ptr<communication::WebSocketRequestManager>& manager) const;

    // A request whose handler has not been called yet. This object's thread only: handlers and
    // their contexts never cross to the link's threads, which hand back only the request's number.
    struct PendingReply {
        QPointer<QObject> context;
        bool contextGiven = false;
        ReplyHandler handler;
        std::optional<communication::AnswerKind> kind;
        std::uint64_t connectionId = 0;
    };
    std::map<std::uint64_t, PendingReply> pendingReplies_;
    std::uint64_t nextRequestId_ = 1;
    // The manager the current connection number belongs to; numbers are handed out on first sight.
    mutable std::weak_ptr<communication::WebSocketRequestManager> numberedManager_;
    mutable std::uint64_t connectionId_ = 0;

    communication::HubType hub_;
    std::uint16_t port_;
    std::set<int> handledTypeCodes_;
    bool started_ = false;
    bool everConnected_ = false;  // UI thread only
    bool announced_ = false;      // Connected() told for the current connection; UI thread only
    // Everything the hub's threads hand to this object's thread, in the order it happened.
    // Declared before the keeper: it outlives the threads that post to it.
    std::unique_ptr<BatchedHandOff> handOff_;
    // The state the agent gave last (UI thread only); told again after each reconnection.
    std::optional<entities::StateInfo> lastState_;
    std::unique_ptr<communication::HubConnectionKeeper> keeper_;
};

// True exactly when the response text, lower-cased, is "true".
bool AgentFlag(const std::string& text);

}  // namespace tavero::orv::services
