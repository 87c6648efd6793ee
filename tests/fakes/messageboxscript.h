#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <vector>

// Answers modal message boxes as a person would: each message box that shows is recorded and then
// closed by clicking the button with the next scripted text, by the Escape key for kEscape, or by
// reject() when the script is used up or names no button of that box.
class MessageBoxScript : public QObject {
public:
    static constexpr const char* kEscape = "<Escape>";

    struct Seen {
        QString title;
        QString text;
        QString informativeText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;  // in the order they were added
        std::vector<QMessageBox::ButtonRole> roles;
        bool hasParent = false;
        QString clicked;  // the scripted answer (empty: closed with reject())
    };

    explicit MessageBoxScript(QStringList clicks, int intervalMs = 5)
        : clicks_(clicks.begin(), clicks.end()) {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    const std::vector<Seen>& SeenBoxes() const { return seen_; }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == handled_) {
            return;
        }
        Seen seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        seen.hasParent = box->parentWidget() != nullptr;
        const QString wanted = clicks_.empty() ? QString() : clicks_.front();
        if (!clicks_.empty()) {
            clicks_.pop_front();
        }
        // QMessageBox::buttons() groups the buttons by role; the children keep the order added.
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            if (role == QMessageBox::InvalidRole) {
                continue;
            }
            seen.buttons << button->text();
            seen.roles.push_back(role);
            if (button->text() == wanted) {
                target = button;
            }
        }
        seen.clicked = target != nullptr ? target->text() : wanted;
        seen_.push_back(seen);
        // Code that loops over exec() shows the same box object again; it counts as new once the
        // previous showing has finished.
        handled_ = box;
        if (!box->property(kWatchedProperty).toBool()) {
            box->setProperty(kWatchedProperty, true);
            QObject::connect(box, &QDialog::finished, this, [this] { handled_ = nullptr; });
        }
        if (target != nullptr) {
            target->click();
        } else if (wanted == QLatin1String(kEscape)) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &escape);
        } else {
            box->reject();
        }
    }

    static constexpr const char* kWatchedProperty = "messageBoxScriptWatched";

    std::deque<QString> clicks_;
    std::vector<Seen> seen_;
    QPointer<QMessageBox> handled_;
    QTimer timer_;
};
