#include "Views/confirmuserwindow.h"

#include <spdlog/spdlog.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/connectionsstore.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/confirmuser.h"
#include "Views/appmessagedialog.h"
#include "applicationconstants.h"
#include "ui_confirmuserwindow.h"

namespace communication = tavero::orv::communication;
using tavero::orv::entities::ConfirmUser;
using tavero::orv::entities::ConfirmUserRequest;

namespace {

// A title bar without close, minimise or maximise buttons, above every other window.
constexpr Qt::WindowFlags kFlagsWithTitle =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
constexpr Qt::WindowFlags kFlagsWithoutTitle =
    Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;

}  // namespace

ConfirmUserWindow::ConfirmUserWindow(const QString& message, int port, QWidget* parent,
                                     bool useApplicationTitle)
    : QDialog(parent), ui_(std::make_unique<Ui::ConfirmUserWindow>()) {
    ui_->setupUi(this);
    // The form's key has no text of its own; a catalogue without an entry would show the key
    // itself, so the name stays empty until a request names the specialist.
    ui_->UserNameSpecialistLabel->clear();
    if (useApplicationTitle) {
        setWindowTitle(QGuiApplication::applicationDisplayName());
        setWindowFlags(kFlagsWithTitle);
    } else {
        setWindowFlags(kFlagsWithoutTitle);
    }
    resize(400, 280);

    auto& store = communication::ConnectionsStore::Instance();
    if (store.Start({communication::HubType::Authorization}, tavero::orv::kAgentHost,
                    static_cast<std::uint16_t>(port),
                    communication::CurrentAgentTimeouts().connectionWindowSeconds)) {
        manager_ = store.GetHubConnection(communication::HubType::Authorization);
        SetConfirmUserData(message);
    } else {
        AppMessageDialog::ShowMessage(QStringLiteral("ErrorAuthorizationConnection"), nullptr);
    }
}

ConfirmUserWindow::~ConfirmUserWindow() {
    if (manager_) {
        manager_->Stop();
    }
}

bool ConfirmUserWindow::IsConnected() const {
    return manager_ && manager_->IsConnected();
}

void ConfirmUserWindow::SetConfirmUserData(const QString& message) {
    const auto decoded = ConfirmUserRequest::DecodeMessage(message.toStdString());
    if (!decoded) {
        spdlog::info("User confirmation decoding base64 error");
        AppMessageDialog::ShowMessage(QStringLiteral("ErrorInvalidConfirmationMessage"), nullptr);
        return;
    }
    spdlog::info("Decoded message: {}", *decoded);
    try {
        request_.FromMessage(*decoded);
    } catch (const nlohmann::json::exception& error) {
        // Decodable but not JSON: as unusable as text that is not Base64, and treated the same.
        spdlog::info("User confirmation message is not JSON: {}", error.what());
        AppMessageDialog::ShowMessage(QStringLiteral("ErrorInvalidConfirmationMessage"), nullptr);
        return;
    }
    ui_->UserNameSpecialistLabel->setText(QString::fromStdString(request_.getUserName()).toUpper());
}

void ConfirmUserWindow::SendResponse(bool confirmed) {
    if (!manager_) {
        spdlog::error("Confirm user response not sent: no authorization connection");
        return;
    }
    try {
        const ConfirmUser answer(request_.getIdentifier(), confirmed);
        auto future = manager_->SendRequestWithResult(answer.serialize(), communication::kSendResponseTarget,
                                                      communication::CurrentAgentTimeouts().requestSeconds);
        const nlohmann::json reply = future.get();
        spdlog::debug("Confirm user response result: {}", reply.dump());
    } catch (const std::exception& error) {
        spdlog::error("Error sending confirm user response: {}", error.what());
    }
}

void ConfirmUserWindow::on_OkPushButton_clicked() {
    SendResponse(true);
    close();
}

void ConfirmUserWindow::on_CancelPushButton_clicked() {
    SendResponse(false);
    close();
}

void ConfirmUserWindow::keyPressEvent(QKeyEvent* event) {
    // The window has no close button for the same reason: hidden without an answer, the request
    // would stay open at the agent while the user believes it was dealt with.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
