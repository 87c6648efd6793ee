#include "Views/confirmuserwindow.h"

#include <spdlog/spdlog.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <string>

#include "Communication/hubtype.h"
#include "Entities/confirmuser.h"
#include "Views/confirmationanswerqueue.h"
#include "Views/confirmationhubconnection.h"
#include "Views/confirmwindowguard.h"
#include "Views/noticedialogs.h"
#include "ui_confirmuserwindow.h"

using tavero::orv::entities::ConfirmUser;
using tavero::orv::entities::ConfirmUserRequest;

namespace {

// A title bar without close, minimise or maximise buttons, above every other window.
constexpr Qt::WindowFlags kFlagsWithTitle =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
constexpr Qt::WindowFlags kFlagsWithoutTitle =
    Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;

}  // namespace

ConfirmUserWindow::ConfirmUserWindow(ConfirmationHub* hub, QWidget* parent, bool useApplicationTitle)
    : QDialog(parent),
      ui_(std::make_unique<Ui::ConfirmUserWindow>()),
      hub_(hub),
      answers_(new ConfirmationAnswerQueue(
          hub,
          {"Confirm user response result: ", "Error sending confirm user response: ",
           "Confirm user response not sent: no authorization connection",
           QStringLiteral("ErrorAuthorizationConnection")},
          this)) {
    ui_->setupUi(this);
    // The form's key has no text of its own; a catalogue without an entry would show the key
    // itself, so the name stays empty until a request names the specialist.
    ui_->UserNameSpecialistLabel->clear();
    UpdateAccessibleName();
    if (useApplicationTitle) {
        setWindowTitle(QGuiApplication::applicationDisplayName());
        setWindowFlags(kFlagsWithTitle);
    } else {
        setWindowFlags(kFlagsWithoutTitle);
    }
    resize(400, 280);
    connect(answers_, &ConfirmationAnswerQueue::Settled, this, [this] {
        if (IsSettled()) {
            Q_EMIT Settled();
        }
    });
}

ConfirmUserWindow::ConfirmUserWindow(const QString& message, int port, QWidget* parent,
                                     bool useApplicationTitle)
    : ConfirmUserWindow(
          new ConfirmationHubConnection(tavero::orv::communication::HubType::Authorization, port), parent,
          useApplicationTitle) {
    hub_->setParent(this);
    hub_->Start();
    if (!message.isEmpty()) {
        SetConfirmUserData(message);
    }
}

ConfirmUserWindow::~ConfirmUserWindow() = default;

std::optional<ConfirmUserRequest> ConfirmUserWindow::ReadRequest(const QString& message) {
    std::string whyNot;
    auto request = ConfirmUserRequest::Read(message.toStdString(), &whyNot);
    if (request) {
        spdlog::info("Decoded message: {}", *ConfirmUserRequest::DecodeMessage(message.toStdString()));
        return request;
    }
    if (whyNot == "not Base64") {
        spdlog::info("User confirmation decoding base64 error");
    } else if (whyNot.rfind("not JSON: ", 0) == 0) {
        spdlog::info("User confirmation message is not JSON: {}", whyNot.substr(10));
    } else {
        spdlog::info("User confirmation message is not a request: {}", whyNot);
    }
    // An agent can send these by the thousand: one notice counts them, and nothing waits for it.
    NoticeDialogs::Show(QStringLiteral("ErrorInvalidConfirmationMessage"), nullptr);
    return std::nullopt;
}

void ConfirmUserWindow::SetRequest(const ConfirmUserRequest& request, std::uint64_t connection) {
    request_ = request;
    requestConnection_ = connection;
    ChangeKeepingCentre(this, [this] {
        ui_->UserNameSpecialistLabel->setText(QString::fromStdString(request_->getUserName()).toUpper());
    });
    UpdateAccessibleName();
}

void ConfirmUserWindow::UpdateAccessibleName() {
    // What a screen reader says when the window comes up: the question, with the specialist's name.
    QString name = ui_->ConfirmUserTitleLabel->text();
    if (!ui_->UserNameSpecialistLabel->text().isEmpty()) {
        name += QStringLiteral(": ") + ui_->IncomingRequestLabel->text() + QLatin1Char(' ') +
                ui_->UserNameSpecialistLabel->text();
    }
    setAccessibleName(name);
}

bool ConfirmUserWindow::SetConfirmUserData(const QString& message) {
    const auto request = ReadRequest(message);
    if (!request) {
        return false;
    }
    SetRequest(*request);
    return true;
}

bool ConfirmUserWindow::IsConnected() const {
    return hub_ != nullptr && hub_->IsConnected();
}

bool ConfirmUserWindow::IsSettled() const {
    return isHidden() && answers_->IsSettled();
}

void ConfirmUserWindow::SendResponse(bool confirmed) {
    if (!request_) {
        hide();
        return;
    }
    // Forgotten before anything can show it again: an answer belongs to exactly one request.
    const ConfirmUser answer(request_->getIdentifier(), confirmed);
    request_.reset();
    ui_->UserNameSpecialistLabel->clear();
    UpdateAccessibleName();
    // Written at once when the hub is up, or when it comes; the window goes without waiting.
    answers_->Answer(answer.serialize(), requestConnection_);
    hide();
}

bool ConfirmUserWindow::Withdraw(const std::function<bool(std::uint64_t connection)>& ended) {
    bool withdrawn = answers_->Withdraw(ended) > 0;
    if (request_ && requestConnection_ != 0 && ended(requestConnection_)) {
        spdlog::warn("Support session request {} withdrawn: the agent connection that brought it ended",
                     request_->getIdentifier());
        request_.reset();
        ui_->UserNameSpecialistLabel->clear();
        hide();
        withdrawn = true;
    }
    return withdrawn;
}

void ConfirmUserWindow::on_OkPushButton_clicked() {
    SendResponse(true);
}

void ConfirmUserWindow::on_CancelPushButton_clicked() {
    SendResponse(false);
}

void ConfirmUserWindow::keyPressEvent(QKeyEvent* event) {
    // Hidden without an answer, the request would stay open at the agent while the user believes
    // it was dealt with.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConfirmUserWindow::closeEvent(QCloseEvent* event) {
    // Window managers that ignore the frame hints offer a close button: closing refuses.
    if (request_) {
        SendResponse(false);
    }
    event->accept();
}

void ConfirmUserWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    KeepConfirmationInReach(this, event);
}

void ConfirmUserWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (IsSettled()) {
        Q_EMIT Settled();
    }
}

void ConfirmUserWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Up by the time the user answers, in most cases.
    if (hub_ != nullptr) {
        hub_->Start();
    }
}
