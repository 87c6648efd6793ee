/*
 * Lets a confirmation window answer through an agent session: the session's signals are passed on
 * as the hub's own, and state queries and calls go straight to the session.
 */
#include "Views/confirmationhubconnection.h"

#include <utility>

namespace communication = tavero::orv::communication;

// The cast keeps 16 bits of the port: 65536 would become 0.
ConfirmationHubConnection::ConfirmationHubConnection(communication::HubType hub, int port, QObject* parent)
    : ConfirmationHub(parent), session_(hub, static_cast<std::uint16_t>(port)) {
    connect(&session_, &tavero::orv::services::AgentSession::Connected, this, &ConfirmationHub::Connected);
    connect(&session_, &tavero::orv::services::AgentSession::Lost, this, &ConfirmationHub::Lost);
}

ConfirmationHubConnection::~ConfirmationHubConnection() = default;

void ConfirmationHubConnection::Start() {
    // The session keeps trying on its own once started.
    if (!started_) {
        // Each show of a window calls Start() again; only the first call reaches the session.
        started_ = true;
        session_.Start();
    }
}

bool ConfirmationHubConnection::IsConnected() const {
    return session_.IsConnected();
}

void ConfirmationHubConnection::Invoke(nlohmann::json argument, std::string_view target, QObject* context,
                                       tavero::orv::services::ReplyHandler handler) {
    session_.Invoke(std::move(argument), target, context, std::move(handler));
}
