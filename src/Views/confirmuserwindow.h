#pragma once

#include <QDialog>

// Asks the user to accept or refuse a support session.
class ConfirmUserWindow : public QDialog {
    Q_OBJECT

public:
    ConfirmUserWindow(const QString& message, int port, QWidget* parent, bool useApplicationTitle);
    ~ConfirmUserWindow() override;

    void SetConfirmUserData(const QString& message);
};
