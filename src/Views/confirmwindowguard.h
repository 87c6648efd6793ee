#pragma once

#include <spdlog/spdlog.h>

#include <QEvent>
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
