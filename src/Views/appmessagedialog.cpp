#include "Views/appmessagedialog.h"

#include <QCoreApplication>
#include <QPointer>

#include "ui_appmessagedialog.h"

namespace {
constexpr int kMessageMinimumWidth = 300;
}

AppMessageDialog::AppMessageDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AppMessageDialog>()) {
    ui_->setupUi(this);
}

AppMessageDialog::~AppMessageDialog() = default;

void AppMessageDialog::ShowMessage(const QString& text, QWidget* parent) {
    // Guarded: the parent may be destroyed while the nested event loop runs, taking the dialog along.
    QPointer<AppMessageDialog> dialog = new AppMessageDialog(parent);
    dialog->SetMessage(text);
    dialog->exec();
    delete dialog.data();
}

AppMessageDialog* AppMessageDialog::Open(const QString& text, QWidget* parent) {
    auto* dialog = new AppMessageDialog(parent);
    dialog->SetMessage(text);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A question that stays on top (a support session) must not hide the report of a save; the
    // report holds back only its own window, so the question still takes its click.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void AppMessageDialog::SetMessage(const QString& text, const QString& note) {
    const QByteArray source = text.toUtf8();
    QString shown = QCoreApplication::translate("QObject", source.constData());
    if (!note.isEmpty()) {
        shown += QLatin1Char('\n') + note;
    }
    ui_->AppMessageLabel->setText(shown);
    // The dialog has no title: a screen reader names it by what it says.
    setAccessibleName(shown);
    ui_->AppMessageLabel->setMinimumWidth(kMessageMinimumWidth);
    adjustSize();
}
