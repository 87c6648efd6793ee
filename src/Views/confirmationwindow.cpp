#include "Views/confirmationwindow.h"

#include <spdlog/spdlog.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QRect>
#include <QTimer>
#include <utility>

#include "Views/confirmationhub.h"

ConfirmationWindow::ConfirmationWindow(ConfirmationHub* hub, ConfirmationAnswerQueue::Texts texts,
                                       QWidget* parent)
    : QDialog(parent), hub_(hub), answers_(new ConfirmationAnswerQueue(hub, std::move(texts), this)) {
    connect(answers_, &ConfirmationAnswerQueue::Settled, this, [this] {
        if (IsSettled()) {
            Q_EMIT Settled();
        }
    });
}

ConfirmationWindow::~ConfirmationWindow() = default;

void ConfirmationWindow::AdoptHub() {
    hub_->setParent(this);
    hub_->Start();
}

void ConfirmationWindow::FinishWindow(bool useApplicationTitle) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
    if (useApplicationTitle) {
        setWindowTitle(QGuiApplication::applicationDisplayName());
        flags |= Qt::WindowTitleHint;
    }
    setWindowFlags(flags);
    resize(400, 280);
}

bool ConfirmationWindow::IsConnected() const {
    return hub_ != nullptr && hub_->IsConnected();
}

bool ConfirmationWindow::IsSettled() const {
    return isHidden() && answers_->IsSettled();
}

void ConfirmationWindow::Answer(nlohmann::json answer) {
    answers_->Answer(std::move(answer), connection_);
    hide();
}

bool ConfirmationWindow::Withdraw(const std::function<bool(std::uint64_t connection)>& ended) {
    bool withdrawn = answers_->Withdraw(ended) > 0;
    if (IsAsking() && connection_ != 0 && ended(connection_)) {
        Forget();
        hide();
        withdrawn = true;
    }
    return withdrawn;
}

void ConfirmationWindow::ChangeKeepingCentre(const std::function<void()>& change) {
    const bool placed = isVisible() || testAttribute(Qt::WA_Moved);
    const QRect frame = frameGeometry();
    const QSize client = size();
    change();
    if (QLayout* form = layout(); form != nullptr) {
        // The new minimum size now, not when the layout request is handled.
        form->invalidate();
        form->activate();
    }
    // A shown window takes its new size from the window system later: the size it grows to is
    // the layout's new minimum.
    const QSize grown = client.expandedTo(minimumSize());
    if (!placed || grown == client) {
        return;
    }
    QRect centred(QPoint(), frame.size() + (grown - client));
    centred.moveCenter(frame.center());
    move(centred.topLeft());
}

void ConfirmationWindow::keyPressEvent(QKeyEvent* event) {
    // Hidden without an answer, the question would stay open at the agent while the user believes
    // it was dealt with.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConfirmationWindow::closeEvent(QCloseEvent* event) {
    // Window managers that ignore the frame hints offer a close button: closing says no.
    if (IsAsking()) {
        Refuse();
    }
    event->accept();
}

void ConfirmationWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A window manager that ignores the frame hints offers minimise and maximise buttons, and a
    // minimised question has no way back (the program's windows have no task bar entry): the
    // window returns to its normal state at once.
    if (event->type() != QEvent::WindowStateChange ||
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        return;
    }
    spdlog::info("Confirmation window {} minimised or enlarged; restored", objectName().toStdString());
    // After the window system has finished the change it reported.
    QTimer::singleShot(0, this, [this] {
        if (isHidden()) {
            return;  // answered meanwhile
        }
        setWindowState(Qt::WindowNoState);
        show();
        raise();
        activateWindow();
    });
}

void ConfirmationWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Up by the time the user answers, in most cases.
    if (hub_ != nullptr) {
        hub_->Start();
    }
}

void ConfirmationWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (IsSettled()) {
        Q_EMIT Settled();
    }
}
