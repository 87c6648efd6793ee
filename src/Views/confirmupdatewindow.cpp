#include "Views/confirmupdatewindow.h"

#include <spdlog/spdlog.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/connectionsstore.h"
#include "Communication/websocketrequestmanager.h"
#include "Entities/confirmupdate.h"
#include "Views/appmessagedialog.h"
#include "applicationconstants.h"
#include "ui_confirmupdatewindow.h"

namespace communication = tavero::orv::communication;
using tavero::orv::entities::ConfirmUpdate;

namespace {

constexpr Qt::WindowFlags kFlagsWithTitle =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
constexpr Qt::WindowFlags kFlagsWithoutTitle =
    Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;

}  // namespace

ConfirmUpdateWindow::ConfirmUpdateWindow(int port, QWidget* parent, bool useApplicationTitle)
    : QDialog(parent), ui_(std::make_unique<Ui::ConfirmUpdateWindow>()) {
    ui_->setupUi(this);
    if (useApplicationTitle) {
        setWindowTitle(QGuiApplication::applicationDisplayName());
        setWindowFlags(kFlagsWithTitle);
    } else {
        setWindowFlags(kFlagsWithoutTitle);
    }
    resize(400, 280);
    connect(ui_->OkPushButton, &QPushButton::clicked, this, &ConfirmUpdateWindow::OnOkPushButtonClicked);
    connect(ui_->CancelPushButton, &QPushButton::clicked, this,
            &ConfirmUpdateWindow::OnCancelPushButtonClicked);

    auto& store = communication::ConnectionsStore::Instance();
    if (store.Start({communication::HubType::Updates}, tavero::orv::kAgentHost,
                    static_cast<std::uint16_t>(port),
                    communication::CurrentAgentTimeouts().connectionWindowSeconds)) {
        manager_ = store.GetHubConnection(communication::HubType::Updates);
    } else {
        AppMessageDialog::ShowMessage(QStringLiteral("ErrorUpdatesConnection"), nullptr);
    }
}

ConfirmUpdateWindow::~ConfirmUpdateWindow() {
    if (manager_) {
        manager_->Stop();
    }
}

bool ConfirmUpdateWindow::IsConnected() const {
    return manager_ && manager_->IsConnected();
}

void ConfirmUpdateWindow::SendResponse(const ConfirmUpdate& answer) {
    if (!manager_) {
        spdlog::error("Confirm update response not sent: no updates connection");
        return;
    }
    try {
        auto future = manager_->SendRequestWithResult(answer.serialize(), communication::kSendResponseTarget,
                                                      communication::CurrentAgentTimeouts().requestSeconds);
        const nlohmann::json reply = future.get();
        spdlog::debug("Confirm update response result: {}", reply.dump());
    } catch (const std::exception& error) {
        spdlog::error("Error sending confirm update response: {}", error.what());
    }
}

void ConfirmUpdateWindow::OnOkPushButtonClicked() {
    SendResponse(ConfirmUpdate(true));
    close();
}

void ConfirmUpdateWindow::OnCancelPushButtonClicked() {
    SendResponse(ConfirmUpdate(false));
    close();
}

void ConfirmUpdateWindow::keyPressEvent(QKeyEvent* event) {
    // The window has no close button for the same reason: hidden without an answer, the request
    // would stay open at the agent while the user believes it was dealt with.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
