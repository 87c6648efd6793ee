#include "Services/agentsession.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QMetaType>
#include <exception>
#include <string>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/genericresponse.h"
#include "Communication/hubconnectionkeeper.h"
#include "Communication/hubrecord.h"
#include "Communication/linklog.h"
#include "Communication/peermisbehaviour.h"
#include "Communication/reconnectpolicy.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Communication/websocketrequestmanager.h"
#include "Services/statestore.h"
#include "applicationconstants.h"
#include "threadhandoff.h"

namespace tavero::orv::services {

namespace communication = tavero::orv::communication;
namespace typecode = communication::typecode;
using communication::HubType;
using communication::RequestFailure;
using communication::WebSocketRequestManager;

bool AgentFlag(const std::string& text) {
    return QString::fromStdString(text).toLower() == QStringLiteral("true");
}

AgentSession::AgentSession(HubType hub, std::uint16_t port, QObject* parent)
    : QObject(parent),
      hub_(hub),
      port_(port),
      handledTypeCodes_(communication::RoutedTypeCodes(hub)),
      handOff_(std::make_unique<BatchedHandOff>(this)) {
    entities::RegisterStateInfoMetaType();
    qRegisterMetaType<entities::chat::ChatMessage>();
    qRegisterMetaType<std::string>("std::string");
}

AgentSession::~AgentSession() {
    // Joins the keeper's worker and stops the newest manager (joining its reader): nothing can
    // post to this object any more, and what was posted is dropped with it.
    keeper_.reset();
}

void AgentSession::SetHandledTypeCodes(std::set<int> typeCodes) {
    handledTypeCodes_ = std::move(typeCodes);
}

void AgentSession::SetHandOffLimits(BatchedHandOff::Limits limits) {
    handOff_->SetLimits(limits);
}

void AgentSession::CreateKeeper() {
    keeper_ = std::make_unique<communication::HubConnectionKeeper>(hub_, kAgentHost, port_,
                                                                   communication::CurrentReconnectPolicy());
    keeper_->SetUnhandledMessage([this](const nlohmann::json& message) { Route(message); });
    keeper_->SetCallbacks([this] { handOff_->Post([this] { OnLost(); }); },
                          [this] { handOff_->Post([this] { OnConnected(); }); });
}

void AgentSession::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    CreateKeeper();
    spdlog::info("Connecting to the {} hub in the background", communication::HubPathWord(hub_));
    // No connection yet: the keeper opens one now and keeps trying with its policy's waits.
    keeper_->Watch(nullptr);
}

void AgentSession::Start(std::shared_ptr<WebSocketRequestManager> connected) {
    if (started_) {
        return;
    }
    started_ = true;
    CreateKeeper();
    const bool isUp = connected && connected->IsConnected();
    keeper_->Watch(std::move(connected));
    if (isUp) {
        handOff_->Post([this] { OnConnected(); });
    }
}

bool AgentSession::IsConnected() const {
    const auto manager = keeper_ ? keeper_->Current() : nullptr;
    return manager && manager->IsConnected();
}

std::shared_ptr<WebSocketRequestManager> AgentSession::Manager() const {
    auto manager = keeper_ ? keeper_->Current() : nullptr;
    if (!manager || !manager->IsConnected()) {
        return nullptr;
    }
    return manager;
}

void AgentSession::Request(int typeCode, std::string body, QObject* context, ReplyHandler handler) {
    const auto request = communication::FindRequest(typeCode);
    Ask(communication::MakeEnvelope(typeCode, std::move(body)), communication::kProcessRequestTarget,
        request ? std::optional(request->answer) : std::nullopt, context, std::move(handler));
}

void AgentSession::Invoke(nlohmann::json argument, std::string_view target, QObject* context,
                          ReplyHandler handler) {
    Ask(std::move(argument), target, std::nullopt, context, std::move(handler));
}

void AgentSession::Ask(nlohmann::json argument, std::string_view target,
                       std::optional<communication::AnswerKind> kind, QObject* context,
                       ReplyHandler handler) {
    const auto manager = Manager();
    const std::uint64_t requestId = nextRequestId_++;
    pendingReplies_.emplace(
        requestId, PendingReply{QPointer<QObject>(context), context != nullptr, std::move(handler), kind,
                                manager ? ConnectionIdOf(manager) : 0});
    // Every path ends in a queued call to this object: the session outlives every callback of its
    // managers (its destructor joins their threads), and an answer that fails at once still
    // reaches its handler only after this call.
    auto done = [this, requestId](communication::RequestOutcome outcome) {
        auto deliver = [this, requestId, outcome = std::move(outcome)]() mutable {
            Answer(requestId, std::move(outcome));
        };
        // An answer never overtakes what the agent pushed before it (a read's value comes before
        // the completion that ends its step): while pushed messages wait in the hand-off, it
        // queues behind them. The reader thread is the only one that hands pushed messages over,
        // so nothing can slip in between the look and the post.
        if (handOff_->Waiting() > 0) {
            handOff_->Post(std::move(deliver));
        } else {
            PostToThreadOf(this, std::move(deliver));
        }
    };
    if (!manager) {
        done(communication::RequestOutcome{nlohmann::json(), RequestFailure::ConnectionLost,
                                           WebSocketRequestManager::kConnectionLostError});
        return;
    }
    manager->SendRequestWithResult(std::move(argument), target,
                                   communication::CurrentAgentTimeouts().requestSeconds, std::move(done));
}

void AgentSession::Answer(std::uint64_t requestId, communication::RequestOutcome outcome) {
    const auto found = pendingReplies_.find(requestId);
    if (found == pendingReplies_.end()) {
        return;
    }
    PendingReply pending = std::move(found->second);
    pendingReplies_.erase(found);
    if (pending.contextGiven && pending.context.isNull()) {
        return;  // the window that asked is gone
    }
    AgentReply reply = outcome.failure
                           ? AgentReply::FromFailure(*outcome.failure, std::move(outcome.errorText))
                           : AgentReply::FromCompletion(std::move(outcome.completion), pending.kind);
    reply.setConnectionId(pending.connectionId);
    QObject* context = pending.contextGiven ? pending.context.data() : this;
    if (context->thread() == thread()) {
        pending.handler(reply);
        return;
    }
    PostToThreadOf(context,
                   [handler = std::move(pending.handler), reply = std::move(reply)] { handler(reply); });
}

std::uint64_t AgentSession::connectionId() const {
    const auto manager = Manager();
    return manager ? ConnectionIdOf(manager) : 0;
}

std::uint64_t AgentSession::ConnectionIdOf(const std::shared_ptr<WebSocketRequestManager>& manager) const {
    if (numberedManager_.lock() != manager) {
        numberedManager_ = manager;
        ++connectionId_;
    }
    return connectionId_;
}

void AgentSession::OnConnected() {
    AnnounceConnection();
}

void AgentSession::AnnounceConnection() {
    if (announced_) {
        return;
    }
    // Whoever posted this saw a connection up: the agent was reached, even if that connection
    // is gone by now (the user is then told it was lost, not that it was never reached).
    everConnected_ = true;
    const auto manager = Manager();
    if (!manager) {
        return;  // lost again before this was delivered; its Lost() follows
    }
    announced_ = true;
    static_cast<void>(ConnectionIdOf(manager));
    Q_EMIT Connected();
    if (lastState_) {
        // An agent that restarted need not tell its state again: what it said last holds until it
        // says otherwise. (Anything this connection brought follows.)
        Q_EMIT StateChanged(*lastState_);
    }
}

void AgentSession::OnLost() {
    announced_ = false;
    Q_EMIT Lost();
}

template <typename Emit>
void AgentSession::HandOver(Emit emit, std::size_t bytes) {
    // The connection is told before anything it brought (see AnnounceConnection).
    const bool taken = handOff_->PostWithin(
        [this, emit = std::move(emit)]() mutable {
            AnnounceConnection();
            emit();
        },
        bytes);
    if (taken) {
        return;
    }
    // The UI thread cannot keep up with this agent (or is held): what waits is delivered, and
    // nothing more of this connection is taken; the hub is lost and comes back after the
    // keeper's waits. Never a wait here: the UI thread may be the one that is needed to go on.
    const auto waiting = handOff_->WaitingLoad();
    const auto limits = handOff_->limits();
    throw communication::PeerMisbehaviour(
        fmt::format("the agent sent more than the program can take: {} messages of {} bytes wait to be "
                    "handled (limits {} messages, {} bytes); this one of {} bytes and the rest are dropped",
                    waiting.calls, waiting.bytes, limits.calls, limits.bytes, bytes));
}

void AgentSession::Route(const nlohmann::json& message) {
    auto pushed = communication::GenericResponse::FromMessage(message);
    if (hub_ == HubType::Chat) {
        spdlog::info("Chat generic response. TypeCode: {}, Response: {}", pushed.typeCode,
                     communication::OutsideText(pushed.response));
    } else {
        spdlog::info("Generic response. TypeCode: {}, Response: {}", pushed.typeCode,
                     communication::OutsideText(pushed.loggableResponse()));
    }
    if (handledTypeCodes_.count(pushed.typeCode) == 0) {
        spdlog::warn("Unhandled TypeCode: {}", pushed.typeCode);
        return;
    }
    const bool jsonText =
        pushed.typeCode == typecode::kChatMessage || pushed.typeCode == typecode::kSpecialistList;
    if (jsonText && communication::NestsDeeperThan(pushed.response, communication::kMaxJsonDepth)) {
        spdlog::warn(
            "Agent message of type code {} dropped: its JSON of {} bytes nests deeper than {} levels",
            pushed.typeCode, pushed.response.size(), communication::kMaxJsonDepth);
        return;
    }
    if (!jsonText && pushed.response.size() > communication::kMaxIncomingTextBytes) {
        // Nothing the program shows or keeps is longer than what it would send itself.
        spdlog::warn("Agent message of type code {} cut from {} to {} bytes", pushed.typeCode,
                     pushed.response.size(), communication::kMaxIncomingTextBytes);
        pushed.response =
            std::string(communication::CutUtf8(pushed.response, communication::kMaxIncomingTextBytes));
    }
    // Only the texts that go on as they came are turned into the toolkit's; each is counted as
    // what it holds while it waits for the UI thread.
    const QString text = jsonText ? QString() : QString::fromStdString(pushed.response);
    const std::size_t textBytes = jsonText ? pushed.response.size() : text.size() * sizeof(QChar);
    switch (pushed.typeCode) {
        case typecode::kState: {
            int stateType = 0;
            try {
                stateType = std::stoi(pushed.response);
            } catch (const std::exception& error) {
                spdlog::warn("Invalid state response '{}': {}", communication::OutsideText(pushed.response),
                             error.what());
                HandOver([] {}, 0);
                return;
            }
            HandOver(
                [this, state = StateStore().GetState(stateType)] {
                    lastState_ = state;
                    Q_EMIT StateChanged(state);
                },
                0);
            return;
        }
        case typecode::kVersion:
            HandOver([this, text] { Q_EMIT VersionChanged(text); }, textBytes);
            return;
        case typecode::kSessionConfirmation:
            HandOver([this, text] { Q_EMIT ConfirmationRequested(text); }, textBytes);
            return;
        case typecode::kNotification:
            HandOver([this, text] { Q_EMIT NotificationReceived(text); }, textBytes);
            return;
        case typecode::kUpdateConfirmation:
            HandOver([this] { Q_EMIT UpdateConfirmationRequested(); }, 0);
            return;
        case typecode::kStartRfbDaemon:
            HandOver([this] { Q_EMIT StartRfbDaemonRequested(); }, 0);
            return;
        case typecode::kOneTimePassword:
            HandOver([this, text] { Q_EMIT OneTimePasswordRead(text); }, textBytes);
            return;
        case typecode::kReadHostUrl:
            HandOver([this, text] { Q_EMIT HostUrlRead(text); }, textBytes);
            return;
        case typecode::kReadGroupCode:
            HandOver([this, text] { Q_EMIT GroupCodeRead(text); }, textBytes);
            return;
        case typecode::kReadFixedPasswordConfigured:
            HandOver([this, flag = AgentFlag(pushed.response)] { Q_EMIT MainPasswordConfiguredRead(flag); },
                     0);
            return;
        case typecode::kReadConfirmationRequired:
            HandOver([this, flag = AgentFlag(pushed.response)] { Q_EMIT ConfirmationRequiredRead(flag); }, 0);
            return;
        case typecode::kReadOneTimePasswordEnabled:
            HandOver([this, flag = AgentFlag(pushed.response)] { Q_EMIT OneTimePasswordEnabledRead(flag); },
                     0);
            return;
        case typecode::kOneTimePasswordSwitch:
            // The agent's own word after the switch was written: the awaited write already told
            // the page, so it is taken without being shown twice.
            HandOver([] {}, 0);
            return;
        case typecode::kChatMessage: {
            entities::chat::ChatMessage chatMessage;
            // Text that is not JSON throws: the manager logs it and drops the message.
            chatMessage.deserialize(pushed.response);
            std::string().swap(pushed.response);
            if (chatMessage.message.size() > communication::kMaxIncomingTextBytes) {
                // No message the program sends is longer; a longer one is cut on arrival.
                spdlog::warn("Chat message cut from {} to {} bytes", chatMessage.message.size(),
                             communication::kMaxIncomingTextBytes);
                chatMessage.message = std::string(
                    communication::CutUtf8(chatMessage.message, communication::kMaxIncomingTextBytes));
                chatMessage.message.shrink_to_fit();
            }
            const std::size_t bytes = chatMessage.message.size() + chatMessage.displayText.size() +
                                      chatMessage.userId.size() + chatMessage.userName.size() +
                                      chatMessage.tenant.size();
            HandOver(
                [this, chatMessage = std::move(chatMessage)] { Q_EMIT ChatMessageReceived(chatMessage); },
                bytes);
            return;
        }
        case typecode::kSpecialistList:
            HandOver(
                [this, response = std::move(pushed.response)] { Q_EMIT SpecialistListReceived(response); },
                textBytes);
            return;
        case typecode::kChatConnectionState:
            HandOver([this, flag = AgentFlag(pushed.response)] { Q_EMIT ChatConnectionStateChanged(flag); },
                     0);
            return;
        default:
            spdlog::warn("Unhandled TypeCode: {}", pushed.typeCode);
            return;
    }
}

}  // namespace tavero::orv::services
