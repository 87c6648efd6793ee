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
    const QByteArray source = text.toUtf8();
    const QString message = QCoreApplication::translate("QObject", source.constData());
    dialog->ui_->AppMessageLabel->setText(message);
    // The dialog has no title: a screen reader names it by what it says.
    dialog->setAccessibleName(message);
    dialog->ui_->AppMessageLabel->setMinimumWidth(kMessageMinimumWidth);
    dialog->adjustSize();
    dialog->exec();
    delete dialog.data();
}
