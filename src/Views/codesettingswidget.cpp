/*
 * Sends the typed configuration code to the agent and reports the outcome in a dialog. The button
 * and the Return key both lead to SetConfigurationCode, which serializes the code, blocks further
 * sends and hands the request to the session. The reply arrives in OnCodeReplied, which lifts the
 * block and then separates failed requests from the agent's verdict.
 */
#include "Views/codesettingswidget.h"

#include <spdlog/spdlog.h>

#include <string>
#include <utility>

#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/configurationcode.h"
#include "Entities/result.h"
#include "Services/agentsession.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "ui_codesettingswidget.h"

namespace communication = tavero::orv::communication;
using tavero::orv::communication::RequestFailure;
using tavero::orv::entities::ConfigurationCode;
using tavero::orv::entities::Result;
using tavero::orv::services::AgentReply;

namespace {

// A configuration code grants configuration of the whole workstation, so the log only tells
// whether one was given and how long it was.
std::string MaskedCode(const std::string& code) {
    if (code.empty()) {
        return "<empty>";
    }
    // For a code of 12 bytes the result is "<12 bytes hidden>".
    std::string hidden(1, '<');
    hidden.append(std::to_string(code.size())).append(" bytes hidden>");
    return hidden;
}

}  // namespace

CodeSettingsWidget::CodeSettingsWidget(tavero::orv::services::AgentSession* session, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CodeSettingsWidget>()), session_(session) {
    // setupUi also connects the on_<object>_<signal> slots by name, so renaming a widget or slot
    // breaks its connection without a compile error.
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
    std::string body;
    try {
        // Done before sending_ is set, so an exception here leaves the page ready for another try.
        body = record.serialize().dump();
    } catch (const nlohmann::json::exception&) {
        // The code stays in the field so that the user can correct it.
        AppMessageDialog::Open(QStringLiteral("ApplicationFailed"), this);
        return;
    }
    spdlog::debug("Set configuration code {} sent", MaskedCode(record.getCode()));
    if (session_ == nullptr) {
        AppMessageDialog::Open(QString::fromLatin1(communication::WebSocketRequestManager::kNotRunningError),
                               this);
        return;
    }
    // Set only after the early returns: OnCodeReplied is what clears it, and without a request no
    // reply would come to do so.
    sending_ = true;
    // Only the button is disabled; Return in the field still reaches this method and is stopped by
    // the sending_ check.
    ui_->SendPushButton->setEnabled(false);
    session_->Request(communication::typecode::kConfigurationCode, std::move(body), this,
                      [this](const AgentReply& reply) { OnCodeReplied(reply); });
}

void CodeSettingsWidget::OnCodeReplied(const AgentReply& reply) {
    sending_ = false;
    ui_->SendPushButton->setEnabled(true);
    if (!reply.succeeded()) {
        // The code stays in the field so that the user can send it again.
        if (reply.failure() == RequestFailure::AgentError) {
            spdlog::error("Error setting configuration code: the agent answered with an error: {}",
                          reply.errorText());
            // The user gets a general message here; the agent's own error text goes only to the
            // log.
            AppMessageDialog::Open(QStringLiteral("ApplicationFailed"), this);
            return;
        }
        spdlog::info("Error setting configuration code: {}", reply.errorText());
        AppMessageDialog::Open(reply.failure() == RequestFailure::ConnectionLost
                                   ? QString::fromLatin1(kAgentConnectionLostKey)
                                   : QString::fromStdString(reply.errorText()),
                               this);
        return;
    }
    // A successful reply may carry no result; a default Result then stands in for it.
    const Result result = reply.result().value_or(Result{});
    AppMessageDialog::Open(
        result.success ? QStringLiteral("UpdatedConfiguration") : QString::fromStdString(result.message),
        this);
    // Reached for a code the agent rejected as well: only the failure branch above keeps the text.
    ui_->ConfigurationCodeLineEdit->clear();
}
