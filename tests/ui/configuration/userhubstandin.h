#pragma once

#include <QObject>
#include <memory>

#include "Communication/websocketrequestmanager.h"
#include "Services/agentsession.h"
#include "Views/settingswidget.h"
#include "fakes/waitfor.h"

namespace configtest {

// Does for a settings page what the main window does with the user hub: a session over an
// already connected manager whose read values go to the page's slots, on the UI thread and in
// arrival order.
class UserHubStandIn {
public:
    using AgentSession = tavero::orv::services::AgentSession;

    UserHubStandIn(std::uint16_t port,
                   std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager)
        : session_(std::make_unique<AgentSession>(tavero::orv::communication::HubType::User, port)) {
        session_->Start(std::move(manager));
    }

    AgentSession* Session() const { return session_.get(); }

    void Feed(SettingsWidget* page) {
        QObject::connect(session_.get(), &AgentSession::OneTimePasswordRead, page,
                         &SettingsWidget::OnOneTimePasswordChanged);
        QObject::connect(session_.get(), &AgentSession::HostUrlRead, page, &SettingsWidget::OnHostUrlChanged);
        QObject::connect(session_.get(), &AgentSession::GroupCodeRead, page,
                         &SettingsWidget::OnGroupCodeChanged);
        QObject::connect(session_.get(), &AgentSession::MainPasswordConfiguredRead, page,
                         &SettingsWidget::OnMainPasswordConfigured);
        QObject::connect(session_.get(), &AgentSession::ConfirmationRequiredRead, page,
                         &SettingsWidget::OnRequireConfirmationConfigured);
        QObject::connect(session_.get(), &AgentSession::OneTimePasswordEnabledRead, page,
                         &SettingsWidget::OnOneTimePasswordConfigured);
    }

    // Stops the hub: nothing reaches the page any more.
    void Stop() { session_.reset(); }

private:
    std::unique_ptr<AgentSession> session_;
};

}  // namespace configtest
