#include "Views/settingswidget.h"

#include "Communication/websocketrequestmanager.h"

// Scaffolding until the Settings page lands.
SettingsWidget::SettingsWidget(std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager,
                               QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)) {}

SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::RefreshConfiguration() {}
void SettingsWidget::OnHostUrlChanged(const QString&) {}
void SettingsWidget::OnGroupCodeChanged(const QString&) {}
void SettingsWidget::OnMainPasswordConfigured(bool) {}
void SettingsWidget::OnRequireConfirmationConfigured(bool) {}
void SettingsWidget::OnOneTimePasswordConfigured(bool) {}
void SettingsWidget::OnOneTimePasswordChanged(const QString&) {}
