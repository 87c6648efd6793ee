#include "Views/Chat/specialistinfodialog.h"

#include "Views/Chat/chattextbounds.h"
#include "ui_specialistinfodialog.h"

namespace {

// The dialog's width less its margins.
constexpr int kMaxNameWidth = 380;

}  // namespace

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
    // The dialog keeps its size whatever the name's length.
    SetElidedLabelText(ui->SpecialistNameInfoLabel, specialistName, kMaxNameWidth);
}

void SpecialistInfoDialog::OnClose(bool) {
    close();
}
