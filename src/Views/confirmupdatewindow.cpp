/*
 * Puts the update question on the screen and turns the user's choice into a serialized answer.
 * Ask() shows the window, showEvent() marks the question open, and the buttons and Refuse() all
 * end in SendResponse(), which clears the mark and lets the base class queue the answer and hide
 * the window.
 */
#include "Views/confirmupdatewindow.h"

#include <spdlog/spdlog.h>

#include <QShowEvent>

#include "Communication/hubtype.h"
#include "Entities/confirmupdate.h"
#include "Views/confirmationhubconnection.h"
#include "ui_confirmupdatewindow.h"

using tavero::orv::entities::ConfirmUpdate;

ConfirmUpdateWindow::ConfirmUpdateWindow(ConfirmationHub* hub, QWidget* parent, bool useApplicationTitle)
    : ConfirmationWindow(hub, AnswerTexts(), parent), ui_(std::make_unique<Ui::ConfirmUpdateWindow>()) {
    ui_->setupUi(this);
    // What a screen reader says when the window comes up: the question itself.
    setAccessibleName(ui_->UpdateTitleLabel->text() + QStringLiteral(": ") + ui_->UpdatePart1Label->text() +
                      QLatin1Char(' ') + ui_->UpdatePart2Label->text());
    FinishWindow(useApplicationTitle);
}

ConfirmUpdateWindow::ConfirmUpdateWindow(int port, QWidget* parent, bool useApplicationTitle)
    : ConfirmUpdateWindow(new ConfirmationHubConnection(tavero::orv::communication::HubType::Updates, port),
                          parent, useApplicationTitle) {
    // The hub was created without a parent; adopting it makes the window delete it.
    AdoptHub();
}

ConfirmUpdateWindow::~ConfirmUpdateWindow() = default;

void ConfirmUpdateWindow::Ask(std::uint64_t connection) {
    // Set before the window is up, because Answer() files the reply under this number and
    // Withdraw() tests it.
    SetQuestionConnection(connection);
    show();
    raise();
    activateWindow();
}

void ConfirmUpdateWindow::SendResponse(const ConfirmUpdate& answer) {
    // Cleared before Answer() hides the window: hiding can emit Settled, and a listener may ask
    // the next question at once, whose mark a later reset would wipe.
    asking_ = false;
    Answer(answer.serialize());
}

void ConfirmUpdateWindow::Refuse() {
    SendResponse(ConfirmUpdate(false));
}

void ConfirmUpdateWindow::Forget() {
    spdlog::warn("Update question withdrawn: the agent connection that brought it ended");
    // Only the mark is dropped here; Withdraw() hides the window afterwards.
    asking_ = false;
}

void ConfirmUpdateWindow::on_OkPushButton_clicked() {
    SendResponse(ConfirmUpdate(true));
}

void ConfirmUpdateWindow::on_CancelPushButton_clicked() {
    SendResponse(ConfirmUpdate(false));
}

void ConfirmUpdateWindow::showEvent(QShowEvent* event) {
    ConfirmationWindow::showEvent(event);
    // Shown by the program, not restored by the window system: a question is asked.
    if (!event->spontaneous()) {
        asking_ = true;
    }
}

ConfirmationAnswerQueue::Texts ConfirmUpdateWindow::AnswerTexts() {
    return {"Confirm update response result: ", "Error sending confirm update response: ",
            "Confirm update response not sent: no updates connection",
            QStringLiteral("ErrorUpdatesConnection")};
}
