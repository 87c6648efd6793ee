#include "Services/agentsession.h"

#include <spdlog/spdlog.h>

#include <QMetaType>
#include <exception>
#include <string>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/connectionsstore.h"
#include "Communication/genericresponse.h"
#include "Communication/hubconnectionkeeper.h"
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
using communication::RequestError;
using communication::RequestFailure;
using communication::WebSocketRequestManager;

namespace {

// What each hub pushes, as the catalogue names it.
std::set<int> RoutedTypeCodes(HubType hub) {
    switch (hub) {
        case HubType::User:
            return {typecode::kState,
                    typecode::kVersion,
                    typecode::kSessionConfirmation,
                    typecode::kNotification,
                    typecode::kUpdateConfirmation,
                    typecode::kStartRfbDaemon,
                    typecode::kOneTimePassword,
                    typecode::kOneTimePasswordSwitch,
                    typecode::kReadHostUrl,
                    typecode::kReadFixedPasswordConfigured,
                    typecode::kReadConfirmationRequired,
                    typecode::kReadOneTimePasswordEnabled,
                    typecode::kReadGroupCode};
        case HubType::Chat:
            return {typecode::kChatMessage, typecode::kSpecialistList, typecode::kChatConnectionState};
        default:
            return {};
    }
}

std::future<nlohmann::json> FailedFuture(RequestFailure reason, const char* text) {
    std::promise<nlohmann::json> promise;
    promise.set_exception(std::make_exception_ptr(RequestError(reason, text)));
    return promise.get_future();
}

}  // namespace

bool AgentFlag(const std::string& text) {
    return QString::fromStdString(text).toLower() == QStringLiteral("true");
}

AgentSession::AgentSession(HubType hub, std::uint16_t port, QObject* parent)
    : QObject(parent), hub_(hub), port_(port), handledTypeCodes_(RoutedTypeCodes(hub)) {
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

void AgentSession::CreateKeeper() {
    keeper_ = std::make_unique<communication::HubConnectionKeeper>(hub_, kAgentHost, port_,
                                                                   communication::CurrentReconnectPolicy());
    keeper_->SetUnhandledMessage([this](const nlohmann::json& message) { Route(message); });
    keeper_->SetCallbacks([this] { PostToThreadOf(this, [this] { OnLost(); }); },
                          [this] { PostToThreadOf(this, [this] { OnConnected(); }); });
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
        PostToThreadOf(this, [this] { OnConnected(); });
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

std::future<nlohmann::json> AgentSession::Send(nlohmann::json request, std::string_view target,
                                               int timeoutSeconds) {
    const auto manager = Manager();
    if (!manager) {
        return FailedFuture(RequestFailure::ConnectionLost, WebSocketRequestManager::kConnectionLostError);
    }
    return manager->SendRequestWithResult(std::move(request), target, timeoutSeconds);
}

std::future<nlohmann::json> AgentSession::SendRequest(int typeCode, std::string body) {
    return Send(communication::MakeEnvelope(typeCode, std::move(body)), communication::kProcessRequestTarget,
                communication::CurrentAgentTimeouts().requestSeconds);
}

void AgentSession::OnConnected() {
    AnnounceConnection();
}

void AgentSession::AnnounceConnection() {
    if (announced_) {
        return;
    }
    const auto manager = Manager();
    if (!manager) {
        return;  // lost again before this was delivered; its Lost() follows
    }
    announced_ = true;
    everConnected_ = true;
    communication::ConnectionsStore::Instance().Replace(hub_, manager);
    Q_EMIT Connected();
}

void AgentSession::OnLost() {
    announced_ = false;
    Q_EMIT Lost();
}

void AgentSession::Route(const nlohmann::json& message) {
    const auto pushed = communication::GenericResponse::FromMessage(message);
    if (hub_ == HubType::Chat) {
        spdlog::info("Chat generic response. TypeCode: {}, Response: {}", pushed.typeCode, pushed.response);
    } else {
        spdlog::info("Generic response. TypeCode: {}, Response: {}", pushed.typeCode,
                     pushed.loggableResponse());
    }
    if (handledTypeCodes_.count(pushed.typeCode) == 0) {
        spdlog::warn("Unhandled TypeCode: {}", pushed.typeCode);
        return;
    }
    const QString text = QString::fromStdString(pushed.response);
    PostToThreadOf(this, [this] { AnnounceConnection(); });
    switch (pushed.typeCode) {
        case typecode::kState: {
            int stateType = 0;
            try {
                stateType = std::stoi(pushed.response);
            } catch (const std::exception& error) {
                spdlog::warn("Invalid state response '{}': {}", pushed.response, error.what());
                return;
            }
            PostToThreadOf(this,
                           [this, state = StateStore().GetState(stateType)] { Q_EMIT StateChanged(state); });
            return;
        }
        case typecode::kVersion:
            PostToThreadOf(this, [this, text] { Q_EMIT VersionChanged(text); });
            return;
        case typecode::kSessionConfirmation:
            PostToThreadOf(this, [this, text] { Q_EMIT ConfirmationRequested(text); });
            return;
        case typecode::kNotification:
            PostToThreadOf(this, [this, text] { Q_EMIT NotificationReceived(text); });
            return;
        case typecode::kUpdateConfirmation:
            PostToThreadOf(this, [this] { Q_EMIT UpdateConfirmationRequested(); });
            return;
        case typecode::kStartRfbDaemon:
            PostToThreadOf(this, [this] { Q_EMIT StartRfbDaemonRequested(); });
            return;
        case typecode::kOneTimePassword:
            PostToThreadOf(this, [this, text] { Q_EMIT OneTimePasswordRead(text); });
            return;
        case typecode::kReadHostUrl:
            PostToThreadOf(this, [this, text] { Q_EMIT HostUrlRead(text); });
            return;
        case typecode::kReadGroupCode:
            PostToThreadOf(this, [this, text] { Q_EMIT GroupCodeRead(text); });
            return;
        case typecode::kReadFixedPasswordConfigured:
            PostToThreadOf(
                this, [this, flag = AgentFlag(pushed.response)] { Q_EMIT MainPasswordConfiguredRead(flag); });
            return;
        case typecode::kReadConfirmationRequired:
            PostToThreadOf(
                this, [this, flag = AgentFlag(pushed.response)] { Q_EMIT ConfirmationRequiredRead(flag); });
            return;
        case typecode::kReadOneTimePasswordEnabled:
            PostToThreadOf(
                this, [this, flag = AgentFlag(pushed.response)] { Q_EMIT OneTimePasswordEnabledRead(flag); });
            return;
        case typecode::kOneTimePasswordSwitch:
            PostToThreadOf(this, [this, flag = AgentFlag(pushed.response)] {
                Q_EMIT OneTimePasswordSwitchChanged(flag);
            });
            return;
        case typecode::kChatMessage: {
            entities::chat::ChatMessage chatMessage;
            // Text that is not JSON throws: the manager logs it and drops the message.
            chatMessage.deserialize(pushed.response);
            PostToThreadOf(this, [this, chatMessage = std::move(chatMessage)] {
                Q_EMIT ChatMessageReceived(chatMessage);
            });
            return;
        }
        case typecode::kSpecialistList:
            PostToThreadOf(this,
                           [this, response = pushed.response] { Q_EMIT SpecialistListReceived(response); });
            return;
        case typecode::kChatConnectionState:
            PostToThreadOf(
                this, [this, flag = AgentFlag(pushed.response)] { Q_EMIT ChatConnectionStateChanged(flag); });
            return;
        default:
            spdlog::warn("Unhandled TypeCode: {}", pushed.typeCode);
            return;
    }
}

}  // namespace tavero::orv::services
