#include "Views/Chat/specialistinfodialog.h"

#include "ui_specialistinfodialog.h"

SpecialistInfoDialog::SpecialistInfoDialog(const QString& specialistName, QWidget* parent)
    : QDialog(parent), ui(new Ui::SpecialistInfoDialog) {
    ui->setupUi(this);
    SetSpecialistName(specialistName);
    connect(ui->CloseDialogPushButton, &QPushButton::clicked, this, &SpecialistInfoDialog::OnClose);
}

SpecialistInfoDialog::~SpecialistInfoDialog() {
    delete ui;
}

void SpecialistInfoDialog::SetSpecialistName(const QString& specialistName) {
    ui->SpecialistNameInfoLabel->setText(specialistName);
}

void SpecialistInfoDialog::OnClose(bool) {
    close();
}
