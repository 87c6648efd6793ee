#include "Views/confirmationcoordinator.h"

#include <spdlog/spdlog.h>

#include <QWidget>
#include <utility>

#include "Services/agentsession.h"
#include "Views/confirmationhubconnection.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"
#include "Views/noticedialogs.h"

namespace communication = tavero::orv::communication;

namespace {

// Told when a question or an answer not yet written went with the connection that brought it.
constexpr const char* kRequestExpiredKey = "ErrorConfirmationRequestExpired";

}  // namespace

ConfirmationCoordinator::ConfirmationCoordinator(int port, QWidget* windowParent, bool useApplicationTitle,
                                                 tavero::orv::services::AgentSession* questions,
                                                 HubFactory makeHub)
    : QObject(windowParent),
      port_(port),
      windowParent_(windowParent),
      useApplicationTitle_(useApplicationTitle),
      makeHub_(std::move(makeHub)),
      questions_(questions) {
    if (questions != nullptr) {
        // Lost() ends the current connection; Connected() makes every earlier one old, also when its
        // loss was never told apart.
        connect(questions, &tavero::orv::services::AgentSession::Lost, this,
                &ConfirmationCoordinator::WithdrawEnded);
        connect(questions, &tavero::orv::services::AgentSession::Connected, this,
                &ConfirmationCoordinator::WithdrawEnded);
    }
}

std::uint64_t ConfirmationCoordinator::QuestionConnection() const {
    return questions_ != nullptr ? questions_->connectionId() : 0;
}

bool ConfirmationCoordinator::HasEnded() const {
    return questions_ != nullptr && QuestionConnection() == 0;
}

void ConfirmationCoordinator::WithdrawEnded() {
    const std::uint64_t current = QuestionConnection();
    const auto ended = [current](std::uint64_t connection) { return connection != current; };
    bool tell = false;
    if (updateWaiting_ && updateConnection_ != 0 && ended(updateConnection_)) {
        // Never seen by the user: it goes without a word.
        spdlog::info("Waiting update question withdrawn: the agent connection that brought it ended");
        updateWaiting_ = false;
    }
    if (update_ != nullptr && update_->Withdraw(ended)) {
        tell = true;
    }
    if (session_ != nullptr && session_->Withdraw(ended)) {
        tell = true;
    }
    if (!tell) {
        return;
    }
    spdlog::warn(
        "Confirmation request expired: the agent connection that brought it ended before the answer "
        "was sent");
    // An agent that keeps restarting over open questions gets one notice, its repeats counted.
    NoticeDialogs::Show(QString::fromLatin1(kRequestExpiredKey), nullptr);
}

ConfirmationCoordinator::~ConfirmationCoordinator() {
    // The windows answer on the hubs this object owns: they go first.
    delete session_;
    delete update_;
}

ConfirmationHub* ConfirmationCoordinator::Hub(communication::HubType hub) {
    ConfirmationHub*& slot = hub == communication::HubType::Authorization ? authorization_ : updates_;
    if (slot == nullptr) {
        slot = makeHub_ ? makeHub_(hub, this) : new ConfirmationHubConnection(hub, port_, this);
        slot->setParent(this);
    }
    return slot;
}

void ConfirmationCoordinator::RequestSession(const QString& message) {
    // Read before anything changes: an unreadable message must neither open a window nor touch the
    // request a window shows. The notice about it is shown without waiting for the user.
    const auto request = ConfirmUserWindow::ReadRequest(message);
    if (!request) {
        return;
    }
    if (HasEnded()) {
        spdlog::warn("Support session request dropped: the agent connection that brought it has ended");
        return;
    }
    if (session_ == nullptr) {
        // Assigned before anything can run an event loop: a second request finds this window.
        session_ = new ConfirmUserWindow(Hub(communication::HubType::Authorization), windowParent_,
                                         useApplicationTitle_);
        connect(session_, &ConfirmUserWindow::Settled, this, &ConfirmationCoordinator::ShowNext);
    }
    session_->SetRequest(*request, QuestionConnection());
    session_->show();
    session_->raise();
    session_->activateWindow();
    if (update_ != nullptr && !update_->isHidden()) {
        // Not answered yet: it comes back once the session question is settled. Hidden after the
        // session window is up, which keeps it from coming straight back.
        updateWaiting_ = true;
        update_->hide();
    }
}

void ConfirmationCoordinator::RequestUpdate() {
    if (HasEnded()) {
        spdlog::warn("Update question dropped: the agent connection that brought it has ended");
        return;
    }
    updateWaiting_ = true;
    updateConnection_ = QuestionConnection();
    ShowNext();
}

bool ConfirmationCoordinator::SessionBusy() const {
    return session_ != nullptr && !session_->IsSettled();
}

void ConfirmationCoordinator::ShowNext() {
    if (!updateWaiting_) {
        return;
    }
    if (SessionBusy()) {
        spdlog::info("Update confirmation waits for the session confirmation");
        return;
    }
    updateWaiting_ = false;
    if (update_ == nullptr) {
        update_ = new ConfirmUpdateWindow(Hub(communication::HubType::Updates), windowParent_,
                                          useApplicationTitle_);
        connect(update_, &ConfirmUpdateWindow::Settled, this, &ConfirmationCoordinator::ShowNext);
    }
    update_->Ask(updateConnection_);
}
