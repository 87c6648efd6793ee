#include "Views/appmessagedialog.h"

#include <QCoreApplication>
#include <QMessageBox>

// Scaffolding until the message dialog lands.
AppMessageDialog::AppMessageDialog(QWidget* parent) : QDialog(parent) {}
AppMessageDialog::~AppMessageDialog() = default;

void AppMessageDialog::ShowMessage(const QString& text, QWidget* parent) {
    QMessageBox::information(parent, QString(), QCoreApplication::translate("QObject", text.toUtf8().constData()));
}
