#include "Views/confirmationhubconnection.h"

#include <spdlog/spdlog.h>

#include <QPointer>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "Communication/agenttimeouts.h"
#include "Communication/websocketrequestmanager.h"
#include "applicationconstants.h"
#include "threadhandoff.h"

namespace communication = tavero::orv::communication;

ConfirmationHubConnection::ConfirmationHubConnection(communication::HubType hub, int port, QObject* parent)
    : ConfirmationHub(parent), hub_(hub), port_(port) {}

ConfirmationHubConnection::~ConfirmationHubConnection() {
    if (manager_) {
        // Ends a handshake in progress, so the join below does not wait for the connection window.
        manager_->Stop();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    if (manager_) {
        manager_->SetConnectionLost(nullptr);
    }
}

void ConfirmationHubConnection::Start() {
    if (connecting_ || IsConnected()) {
        return;
    }
    if (worker_.joinable()) {
        worker_.join();  // the previous attempt has reported back: it has ended or is ending
    }
    if (manager_) {
        manager_->Stop();
        manager_->SetConnectionLost(nullptr);
    }
    manager_ = std::make_shared<communication::WebSocketRequestManager>();
    connecting_ = true;
    const QPointer<ConfirmationHubConnection> self(this);
    auto manager = manager_;
    const auto hub = hub_;
    const auto port = static_cast<std::uint16_t>(port_);
    const int window = communication::CurrentAgentTimeouts().connectionWindowSeconds;
    worker_ = std::thread([self, manager, hub, port, window, owner = static_cast<QObject*>(this)] {
        bool connected = false;
        try {
            connected = manager->Start(tavero::orv::kAgentHost, port, hub, window);
        } catch (const std::exception& error) {
            spdlog::error("Opening the {} hub: {}", communication::HubPathWord(hub), error.what());
        }
        if (connected) {
            manager->SetConnectionLost([self, manager, owner] {
                tavero::orv::PostToThreadOf(owner, [self, manager] {
                    if (self && self->manager_ == manager) {
                        Q_EMIT self->Lost();
                    }
                });
            });
        }
        tavero::orv::PostToThreadOf(owner, [self, manager, connected] {
            if (!self || self->manager_ != manager) {
                return;
            }
            self->connecting_ = false;
            if (connected) {
                Q_EMIT self->Connected();
            } else {
                spdlog::warn("The {} hub could not be opened", communication::HubPathWord(self->hub_));
            }
        });
    });
}

bool ConfirmationHubConnection::IsConnected() const {
    return !connecting_ && manager_ && manager_->IsConnected();
}

std::future<nlohmann::json> ConfirmationHubConnection::Send(nlohmann::json request, std::string_view target,
                                                            int timeoutSeconds) {
    if (connecting_ || !manager_) {
        std::promise<nlohmann::json> failed;
        failed.set_exception(std::make_exception_ptr(
            std::runtime_error(communication::WebSocketRequestManager::kNotRunningError)));
        return failed.get_future();
    }
    return manager_->SendRequestWithResult(std::move(request), target, timeoutSeconds);
}
