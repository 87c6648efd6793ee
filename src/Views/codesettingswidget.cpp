#include "Views/codesettingswidget.h"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/configurationcode.h"
#include "Entities/result.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "ui_codesettingswidget.h"

namespace communication = tavero::orv::communication;
using tavero::orv::entities::ConfigurationCode;
using tavero::orv::entities::Result;

namespace {

constexpr int kSetConfigurationCodeCode = 1400;

// A configuration code grants configuration of the whole workstation, so the log only tells
// whether one was given and how long it was.
std::string MaskedCode(const std::string& code) {
    if (code.empty()) {
        return "<empty>";
    }
    std::string hidden(1, '<');
    hidden.append(std::to_string(code.size())).append(" bytes hidden>");
    return hidden;
}

}  // namespace

CodeSettingsWidget::CodeSettingsWidget(std::shared_ptr<communication::WebSocketRequestManager> manager,
                                       QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CodeSettingsWidget>()), manager_(std::move(manager)) {
    ui_->setupUi(this);
}

CodeSettingsWidget::~CodeSettingsWidget() {
    if (manager_) {
        manager_->Stop();
    }
}

void CodeSettingsWidget::SetRequestManager(std::shared_ptr<communication::WebSocketRequestManager> manager) {
    manager_ = std::move(manager);
}

void CodeSettingsWidget::on_SendPushButton_clicked() {
    SetConfigurationCode(ui_->ConfigurationCodeLineEdit->text());
}

void CodeSettingsWidget::on_ConfigurationCodeLineEdit_returnPressed() {
    SetConfigurationCode(ui_->ConfigurationCodeLineEdit->text());
}

void CodeSettingsWidget::SetConfigurationCode(const QString& code) {
    const ConfigurationCode record(code.toStdString());
    spdlog::debug("Set configuration code {} sent", MaskedCode(record.getCode()));
    Result result;
    try {
        if (!manager_) {
            throw std::runtime_error(communication::WebSocketRequestManager::kNotRunningError);
        }
        auto future = manager_->SendRequestWithResult(
            communication::MakeEnvelope(kSetConfigurationCodeCode, record.serialize().dump()),
            communication::kProcessRequestTarget, communication::CurrentAgentTimeouts().requestSeconds);
        result = Result::FromAnswer(future.get());
    } catch (const std::exception& error) {
        // The code stays in the field so that the user can send it again.
        AppMessageDialog::ShowMessage(AgentFailureKey(error, QString::fromUtf8(error.what())), this);
        return;
    }
    AppMessageDialog::ShowMessage(
        result.success ? QStringLiteral("UpdatedConfiguration") : QString::fromStdString(result.message),
        this);
    ui_->ConfigurationCodeLineEdit->clear();
}
