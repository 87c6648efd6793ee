#pragma once

#include <QObject>
#include <memory>

#include "Communication/websocketrequestmanager.h"
#include "Services/agentsession.h"
#include "fakes/waitfor.h"

namespace configtest {

// Does for a settings page what the main window does with the user hub: a session over an
// already connected manager; the page listens to its read values itself.
class UserHubStandIn {
public:
    using AgentSession = tavero::orv::services::AgentSession;

    UserHubStandIn(std::uint16_t port,
                   std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager)
        : session_(std::make_unique<AgentSession>(tavero::orv::communication::HubType::User, port)) {
        session_->Start(std::move(manager));
    }

    AgentSession* Session() const { return session_.get(); }

    // Stops the hub: nothing reaches the page any more.
    void Stop() { session_.reset(); }

private:
    std::unique_ptr<AgentSession> session_;
};

}  // namespace configtest
