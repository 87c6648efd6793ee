#include "Views/confirmationcoordinator.h"

#include <spdlog/spdlog.h>

#include <QWidget>
#include <utility>

#include "Views/confirmationhubconnection.h"
#include "Views/confirmupdatewindow.h"
#include "Views/confirmuserwindow.h"

namespace communication = tavero::orv::communication;

ConfirmationCoordinator::ConfirmationCoordinator(int port, QWidget* windowParent, bool useApplicationTitle,
                                                 HubFactory makeHub)
    : QObject(windowParent),
      port_(port),
      windowParent_(windowParent),
      useApplicationTitle_(useApplicationTitle),
      makeHub_(std::move(makeHub)) {}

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
    if (session_ == nullptr) {
        // Assigned before anything can run an event loop: a second request finds this window.
        session_ = new ConfirmUserWindow(Hub(communication::HubType::Authorization), windowParent_,
                                         useApplicationTitle_);
        connect(session_, &ConfirmUserWindow::Settled, this, &ConfirmationCoordinator::ShowNext);
    }
    session_->SetRequest(*request);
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
    updateWaiting_ = true;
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
    update_->show();
    update_->raise();
    update_->activateWindow();
}
