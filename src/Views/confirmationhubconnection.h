#pragma once

#include <memory>
#include <thread>

#include "Communication/hubtype.h"
#include "Views/confirmationhub.h"

namespace tavero::orv::communication {
class WebSocketRequestManager;
}

// A confirmation hub connected on a worker thread, within the connection window of the agent
// time-outs. A lost or failed connection is opened again by the next Start().
class ConfirmationHubConnection : public ConfirmationHub {
    Q_OBJECT

public:
    ConfirmationHubConnection(tavero::orv::communication::HubType hub, int port, QObject* parent = nullptr);
    // Ends an attempt in progress (promptly) and the connection.
    ~ConfirmationHubConnection() override;

    void Start() override;
    bool IsConnected() const override;
    std::future<nlohmann::json> Send(nlohmann::json request, std::string_view target,
                                     int timeoutSeconds) override;

private:
    tavero::orv::communication::HubType hub_;
    int port_;
    // Only the UI thread swaps it, and only once the worker has ended.
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
    std::thread worker_;
    bool connecting_ = false;
};
