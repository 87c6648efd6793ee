#include "Views/codesettingswidget.h"

#include "Communication/websocketrequestmanager.h"

// Scaffolding until the Configuration-code page lands.
CodeSettingsWidget::CodeSettingsWidget(
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)) {}

CodeSettingsWidget::~CodeSettingsWidget() = default;
