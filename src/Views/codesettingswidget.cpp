#include "Views/codesettingswidget.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "Communication/agenttimeouts.h"
#include "Communication/typecodes.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/configurationcode.h"
#include "Entities/result.h"
#include "Services/agentsession.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "ui_codesettingswidget.h"

namespace communication = tavero::orv::communication;
using tavero::orv::entities::ConfigurationCode;
using tavero::orv::entities::Result;

namespace {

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

CodeSettingsWidget::CodeSettingsWidget(tavero::orv::services::AgentSession* session, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CodeSettingsWidget>()), session_(session) {
    ui_->setupUi(this);
}

CodeSettingsWidget::~CodeSettingsWidget() = default;

void CodeSettingsWidget::on_SendPushButton_clicked() {
    SetConfigurationCode(ui_->ConfigurationCodeLineEdit->text());
}

void CodeSettingsWidget::on_ConfigurationCodeLineEdit_returnPressed() {
    SetConfigurationCode(ui_->ConfigurationCodeLineEdit->text());
}

void CodeSettingsWidget::SetConfigurationCode(const QString& code) {
    if (sending_) {
        return;  // the window stays live while a code is on its way: one at a time
    }
    const ConfigurationCode record(code.toStdString());
    spdlog::debug("Set configuration code {} sent", MaskedCode(record.getCode()));
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(communication::CurrentAgentTimeouts().requestSeconds);
    Result result;
    sending_ = true;
    ui_->SendPushButton->setEnabled(false);
    try {
        if (session_ == nullptr) {
            throw std::runtime_error(communication::WebSocketRequestManager::kNotRunningError);
        }
        auto answer =
            session_->SendRequest(communication::typecode::kConfigurationCode, record.serialize().dump());
        const AwaitOutcome outcome = AwaitAnswer(answer, deadline);
        sending_ = false;
        ui_->SendPushButton->setEnabled(true);
        if (outcome == AwaitOutcome::Abandoned) {
            return;
        }
        if (outcome == AwaitOutcome::TimedOut) {
            // The code stays in the field so that the user can send it again.
            AppMessageDialog::ShowMessage(
                QString::fromLatin1(communication::WebSocketRequestManager::kTimeoutError), this);
            return;
        }
        result = Result::FromAnswer(answer.get());
    } catch (const std::exception& error) {
        sending_ = false;
        ui_->SendPushButton->setEnabled(true);
        // The code stays in the field so that the user can send it again.
        AppMessageDialog::ShowMessage(AgentFailureKey(error, QString::fromUtf8(error.what())), this);
        return;
    }
    AppMessageDialog::ShowMessage(
        result.success ? QStringLiteral("UpdatedConfiguration") : QString::fromStdString(result.message),
        this);
    ui_->ConfigurationCodeLineEdit->clear();
}
