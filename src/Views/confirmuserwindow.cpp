/*
 * Decodes a support session request, shows the specialist's name and sends back the user's yes or
 * no. ReadRequest() rejects an unreadable message before any window state changes, SetRequest()
 * stores and displays a readable one, and the buttons and Refuse() go through SendResponse(). The
 * stored request doubles as the mark that a question is open: it is reset when answered or
 * withdrawn, so the same request cannot be answered twice.
 */
#include "Views/confirmuserwindow.h"

#include <spdlog/spdlog.h>

#include <string>

#include "Communication/hubtype.h"
#include "Entities/confirmuser.h"
#include "Views/confirmationhubconnection.h"
#include "Views/noticedialogs.h"
#include "ui_confirmuserwindow.h"

using tavero::orv::entities::ConfirmUser;
using tavero::orv::entities::ConfirmUserRequest;

ConfirmUserWindow::ConfirmUserWindow(ConfirmationHub* hub, QWidget* parent, bool useApplicationTitle)
    : ConfirmationWindow(hub, AnswerTexts(), parent), ui_(std::make_unique<Ui::ConfirmUserWindow>()) {
    // setupUi also connects the on_..._clicked slots by object name, so a button and its slot must
    // be renamed together or the click does nothing.
    ui_->setupUi(this);
    // The form's key has no text of its own; a catalogue without an entry would show the key
    // itself, so the name stays empty until a request names the specialist.
    ui_->UserNameSpecialistLabel->clear();
    UpdateAccessibleName();
    FinishWindow(useApplicationTitle);
}

ConfirmUserWindow::ConfirmUserWindow(const QString& message, int port, QWidget* parent,
                                     bool useApplicationTitle)
    : ConfirmUserWindow(
          new ConfirmationHubConnection(tavero::orv::communication::HubType::Authorization, port), parent,
          useApplicationTitle) {
    // Takes ownership of the hub created above without a parent, and starts it before the window
    // is first shown.
    AdoptHub();
    if (!message.isEmpty()) {
        SetConfirmUserData(message);
    }
}

ConfirmUserWindow::~ConfirmUserWindow() = default;

ConfirmationAnswerQueue::Texts ConfirmUserWindow::AnswerTexts() {
    return {"Confirm user response result: ", "Error sending confirm user response: ",
            "Confirm user response not sent: no authorization connection",
            QStringLiteral("ErrorAuthorizationConnection")};
}

// Static and free of window state, so a caller can check a message before it creates or changes a
// window.
std::optional<ConfirmUserRequest> ConfirmUserWindow::ReadRequest(const QString& message) {
    std::string whyNot;
    auto request = ConfirmUserRequest::Read(message.toStdString(), &whyNot);
    if (request) {
        // Dereferenced without a check: Read() has just accepted this same text, so it decodes
        // again.
        spdlog::info("Decoded message: {}", *ConfirmUserRequest::DecodeMessage(message.toStdString()));
        return request;
    }
    if (whyNot == "not Base64") {
        spdlog::info("User confirmation decoding base64 error");
    } else if (whyNot.rfind("not JSON: ", 0) == 0) {
        // The prefix "not JSON: " is 10 characters long, so "not JSON: unexpected end" is logged
        // as "unexpected end".
        spdlog::info("User confirmation message is not JSON: {}", whyNot.substr(10));
    } else {
        spdlog::info("User confirmation message is not a request: {}", whyNot);
    }
    // An agent can send these by the thousand: one notice counts them, and nothing waits for it.
    NoticeDialogs::Show(QStringLiteral("ErrorInvalidConfirmationMessage"), nullptr);
    return std::nullopt;
}

void ConfirmUserWindow::SetRequest(const ConfirmUserRequest& request, std::uint64_t connection) {
    // Stored first, because the lambda below takes the name from request_ and not from the
    // parameter.
    request_ = request;
    SetQuestionConnection(connection);
    // A long name in capitals can raise the form's minimum width, so the text is set where the
    // growth can be balanced around the centre.
    ChangeKeepingCentre([this] {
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
    // No connection is given, so it is 0 and Withdraw() leaves this request open until it is
    // answered or replaced.
    SetRequest(*request);
    return true;
}

// The identifier is copied into the answer before the request is reset. With no request open, the
// window is hidden and nothing is sent, so a second call after an answer has no further effect.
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
    Answer(answer.serialize());
}

void ConfirmUserWindow::Refuse() {
    SendResponse(false);
}

// Needs an open request, since the identifier is read for the log before the reset; Withdraw()
// calls this only while IsAsking() holds.
void ConfirmUserWindow::Forget() {
    spdlog::warn("Support session request {} withdrawn: the agent connection that brought it ended",
                 request_->getIdentifier());
    request_.reset();
    ui_->UserNameSpecialistLabel->clear();
}

void ConfirmUserWindow::on_OkPushButton_clicked() {
    SendResponse(true);
}

void ConfirmUserWindow::on_CancelPushButton_clicked() {
    SendResponse(false);
}
