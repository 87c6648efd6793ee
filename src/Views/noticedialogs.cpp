#include "Views/noticedialogs.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

#include "Views/appmessagedialog.h"

namespace {

struct OpenNotice {
    QPointer<AppMessageDialog> dialog;
    // Which dialog this is, compared also while it is being destroyed (the guard may be stale then).
    const QObject* identity = nullptr;
    int repeats = 0;
    // The text shows the newest count once per turn of the event loop, not once per repeat: a
    // flood would otherwise lay the dialog out thousands of times.
    bool textPending = false;
    std::vector<NoticeDialogs::Closed> closed;
};

QHash<QString, OpenNotice>& OpenNotices() {
    // Never destroyed: dialogs may still close while the process ends.
    static auto* notices = new QHash<QString, OpenNotice>();
    return *notices;
}

QString RepeatNote(int repeats) {
    if (repeats <= 0) {
        return {};
    }
    const QString note = QCoreApplication::translate("QObject", "NoticeRepeated");
    // Without a catalogue the key shows as it is; the count still has to.
    return note.contains(QLatin1String("%1")) ? note.arg(repeats)
                                              : note + QLatin1Char(' ') + QString::number(repeats);
}

void Forget(const QString& key, const QObject* dialog) {
    auto& notices = OpenNotices();
    const auto found = notices.find(key);
    // A dialog already replaced by a newer one of the same key leaves that one alone.
    if (found == notices.end() || found->identity != dialog) {
        return;
    }
    OpenNotice notice = std::move(*found);
    notices.erase(found);
    if (notice.repeats > 0) {
        spdlog::info("Notice \"{}\" came {} more times while it was shown", key.toStdString(),
                     notice.repeats);
    }
    for (const auto& closed : notice.closed) {
        closed();
    }
}

}  // namespace

void NoticeDialogs::Show(const QString& key, QWidget* parent, Closed closed) {
    auto& notices = OpenNotices();
    const auto found = notices.find(key);
    if (found != notices.end() && found->dialog != nullptr) {
        ++found->repeats;
        if (closed) {
            found->closed.push_back(std::move(closed));
        }
        if (!found->textPending) {
            found->textPending = true;
            QTimer::singleShot(0, found->dialog.data(), [key] {
                auto& open = OpenNotices();
                const auto again = open.find(key);
                if (again == open.end() || again->dialog == nullptr) {
                    return;
                }
                again->textPending = false;
                again->dialog->SetMessage(key, RepeatNote(again->repeats));
            });
        }
        return;
    }

    auto* dialog = new AppMessageDialog(parent);
    dialog->SetMessage(key);
    dialog->setWindowModality(Qt::ApplicationModal);
    OpenNotice notice;
    notice.dialog = dialog;
    notice.identity = dialog;
    if (closed) {
        notice.closed.push_back(std::move(closed));
    }
    notices.insert(key, std::move(notice));
    QObject::connect(dialog, &QDialog::finished, dialog, [key, dialog] {
        Forget(key, dialog);
        dialog->deleteLater();
    });
    // Taken with its parent before the user closed it.
    QObject::connect(dialog, &QObject::destroyed, [key](QObject* gone) { Forget(key, gone); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

AppMessageDialog* NoticeDialogs::Find(const QString& key) {
    const auto found = OpenNotices().constFind(key);
    return found == OpenNotices().constEnd() ? nullptr : found->dialog.data();
}

int NoticeDialogs::Repeats(const QString& key) {
    const auto found = OpenNotices().constFind(key);
    return found == OpenNotices().constEnd() || found->dialog == nullptr ? 0 : found->repeats;
}

int NoticeDialogs::OpenCount() {
    int count = 0;
    for (const auto& notice : std::as_const(OpenNotices())) {
        if (notice.dialog != nullptr) {
            ++count;
        }
    }
    return count;
}
