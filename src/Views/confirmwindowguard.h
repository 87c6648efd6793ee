#pragma once

#include <spdlog/spdlog.h>

#include <QEvent>
#include <QLayout>
#include <QRect>
#include <QTimer>
#include <QWidget>

// A confirmation question the user must not lose: a window manager that ignores the frame hints
// offers minimise and maximise buttons, and a minimised question has no way back (the program's
// windows have no task bar entry). The window returns to its normal state at once.
inline void KeepConfirmationInReach(QWidget* window, QEvent* event) {
    if (event->type() != QEvent::WindowStateChange ||
        (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
        return;
    }
    spdlog::info("Confirmation window {} minimised or enlarged; restored",
                 window->objectName().toStdString());
    // After the window system has finished the change it reported.
    QTimer::singleShot(0, window, [window] {
        if (window->isHidden()) {
            return;  // answered meanwhile
        }
        window->setWindowState(Qt::WindowNoState);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

// Changes what a question shows (`change`); when that makes the window grow (a long specialist
// name), it grows evenly to all sides, so that a window already placed (shown, or centred at its
// first show) stays centred where it was instead of growing to the right.
template <typename Change>
void ChangeKeepingCentre(QWidget* window, Change&& change) {
    const bool placed = window->isVisible() || window->testAttribute(Qt::WA_Moved);
    const QRect frame = window->frameGeometry();
    const QSize client = window->size();
    change();
    if (QLayout* layout = window->layout(); layout != nullptr) {
        // The new minimum size now, not when the layout request is handled.
        layout->invalidate();
        layout->activate();
    }
    // A shown window takes its new size from the window system later: the size it grows to is
    // the layout's new minimum.
    const QSize grown = client.expandedTo(window->minimumSize());
    if (!placed || grown == client) {
        return;
    }
    QRect centred(QPoint(), frame.size() + (grown - client));
    centred.moveCenter(frame.center());
    window->move(centred.topLeft());
}
