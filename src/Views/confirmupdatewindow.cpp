#include "Views/confirmupdatewindow.h"

#include <spdlog/spdlog.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>

#include "Communication/hubtype.h"
#include "Entities/confirmupdate.h"
#include "Views/confirmationanswerqueue.h"
#include "Views/confirmationhubconnection.h"
#include "Views/confirmwindowguard.h"
#include "ui_confirmupdatewindow.h"

using tavero::orv::entities::ConfirmUpdate;

namespace {

constexpr Qt::WindowFlags kFlagsWithTitle =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
constexpr Qt::WindowFlags kFlagsWithoutTitle =
    Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;

}  // namespace

ConfirmUpdateWindow::ConfirmUpdateWindow(ConfirmationHub* hub, QWidget* parent, bool useApplicationTitle)
    : QDialog(parent),
      ui_(std::make_unique<Ui::ConfirmUpdateWindow>()),
      hub_(hub),
      answers_(new ConfirmationAnswerQueue(
          hub,
          {"Confirm update response result: ", "Error sending confirm update response: ",
           "Confirm update response not sent: no updates connection",
           QStringLiteral("ErrorUpdatesConnection")},
          this)) {
    ui_->setupUi(this);
    // What a screen reader says when the window comes up: the question itself.
    setAccessibleName(ui_->UpdateTitleLabel->text() + QStringLiteral(": ") + ui_->UpdatePart1Label->text() +
                      QLatin1Char(' ') + ui_->UpdatePart2Label->text());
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
    connect(answers_, &ConfirmationAnswerQueue::Settled, this, [this] {
        if (IsSettled()) {
            Q_EMIT Settled();
        }
    });
}

ConfirmUpdateWindow::ConfirmUpdateWindow(int port, QWidget* parent, bool useApplicationTitle)
    : ConfirmUpdateWindow(new ConfirmationHubConnection(tavero::orv::communication::HubType::Updates, port),
                          parent, useApplicationTitle) {
    hub_->setParent(this);
    hub_->Start();
}

ConfirmUpdateWindow::~ConfirmUpdateWindow() = default;

bool ConfirmUpdateWindow::IsConnected() const {
    return hub_ != nullptr && hub_->IsConnected();
}

bool ConfirmUpdateWindow::IsSettled() const {
    return isHidden() && answers_->IsSettled();
}

void ConfirmUpdateWindow::Ask(std::uint64_t connection) {
    askingConnection_ = connection;
    show();
    raise();
    activateWindow();
}

void ConfirmUpdateWindow::SendResponse(const ConfirmUpdate& answer) {
    asking_ = false;
    // Written at once when the hub is up, or when it comes; the window goes without waiting.
    answers_->Answer(answer.serialize(), askingConnection_);
    hide();
}

bool ConfirmUpdateWindow::Withdraw(const std::function<bool(std::uint64_t connection)>& ended) {
    bool withdrawn = answers_->Withdraw(ended) > 0;
    if (asking_ && askingConnection_ != 0 && ended(askingConnection_)) {
        spdlog::warn("Update question withdrawn: the agent connection that brought it ended");
        asking_ = false;
        hide();
        withdrawn = true;
    }
    return withdrawn;
}

void ConfirmUpdateWindow::OnOkPushButtonClicked() {
    SendResponse(ConfirmUpdate(true));
}

void ConfirmUpdateWindow::OnCancelPushButtonClicked() {
    SendResponse(ConfirmUpdate(false));
}

void ConfirmUpdateWindow::keyPressEvent(QKeyEvent* event) {
    // Hidden without an answer, the question would stay open at the agent while the user believes
    // it was dealt with.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConfirmUpdateWindow::closeEvent(QCloseEvent* event) {
    // Window managers that ignore the frame hints offer a close button: closing postpones.
    if (asking_) {
        SendResponse(ConfirmUpdate(false));
    }
    event->accept();
}

void ConfirmUpdateWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    KeepConfirmationInReach(this, event);
}

void ConfirmUpdateWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        asking_ = true;
    }
    if (hub_ != nullptr) {
        hub_->Start();
    }
}

void ConfirmUpdateWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (IsSettled()) {
        Q_EMIT Settled();
    }
}
