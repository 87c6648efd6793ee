#pragma once

#include <QDialog>

namespace Ui {
class SpecialistInfoDialog;
}

// A small modeless dialog with a specialist's name; created once by the chat window and reused.
class SpecialistInfoDialog : public QDialog {
    Q_OBJECT

public:
    SpecialistInfoDialog(const QString& specialistName, QWidget* parent);
    ~SpecialistInfoDialog() override;

    void SetSpecialistName(const QString& specialistName);

public Q_SLOTS:
    void OnClose(bool checked = false);

private:
    Ui::SpecialistInfoDialog* ui;
};
