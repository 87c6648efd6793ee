#pragma once

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "Views/appmessagedialog.h"

namespace configtest {

// Closes every message dialog (and only those: the session window is application-modal too) once
// it has been open for `delayMs`, remembering its text.
class MessageDialogCloser : public QObject {
public:
    explicit MessageDialogCloser(int delayMs = 0) : delayMs_(delayMs) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    const QStringList& Seen() const { return seen_; }

private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<AppMessageDialog*>(widget);
            if (dialog == nullptr || !dialog->isVisible() || dialog->property("closing").toBool()) {
                continue;
            }
            dialog->setProperty("closing", true);
            seen_ << dialog->findChild<QLabel*>(QStringLiteral("AppMessageLabel"))->text();
            QTimer::singleShot(delayMs_, dialog, [dialog] { dialog->reject(); });
        }
    }

    int delayMs_;
    QTimer timer_;
    QStringList seen_;
};

}  // namespace configtest
