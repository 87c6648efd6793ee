#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// Closes every modal dialog as soon as it shows, and remembers the texts of its labels, so that
// code under test that runs a modal dialog (exec) returns instead of waiting for a person.
class ModalDialogWatcher : public QObject {
public:
    explicit ModalDialogWatcher(int intervalMs = 5) {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    // Dialogs shown without a nested event loop may still be up when the case ends: they are closed
    // too, so that the next case starts without them.
    ~ModalDialogWatcher() override {
        for (int i = 0; i < kMostLeftOpen && QApplication::activeModalWidget() != nullptr; ++i) {
            Poll();
        }
    }
    ModalDialogWatcher(const ModalDialogWatcher&) = delete;
    ModalDialogWatcher& operator=(const ModalDialogWatcher&) = delete;

    // Label texts of each dialog closed so far, one entry per dialog (texts joined by "\n").
    const QStringList& Seen() const { return seen_; }
    void Clear() { seen_.clear(); }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        QStringList texts;
        for (const QLabel* label : modal->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                texts << label->text();
            }
        }
        seen_ << texts.join(QLatin1Char('\n'));
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    static constexpr int kMostLeftOpen = 16;

    QTimer timer_;
    QStringList seen_;
};
