#pragma once

#include <cstdint>

#include "Communication/hubtype.h"
#include "Services/agentsession.h"
#include "Views/confirmationhub.h"

// A confirmation hub over the agent session of that hub: connected in the background and kept
// connected across agent restarts, so building or showing a window never waits for the agent.
class ConfirmationHubConnection : public ConfirmationHub {
    Q_OBJECT

public:
    ConfirmationHubConnection(tavero::orv::communication::HubType hub, int port, QObject* parent = nullptr);
    // Stops the session (ends an attempt in progress and joins its threads).
    ~ConfirmationHubConnection() override;

    void Start() override;
    bool IsConnected() const override;
    void Invoke(nlohmann::json argument, std::string_view target, QObject* context,
                tavero::orv::services::ReplyHandler handler) override;

private:
    tavero::orv::services::AgentSession session_;
    bool started_ = false;
};
