#pragma once

#include <QDialog>

// Asks the user to install an agent update now or later.
class ConfirmUpdateWindow : public QDialog {
    Q_OBJECT

public:
    ConfirmUpdateWindow(int port, QWidget* parent, bool useApplicationTitle);
    ~ConfirmUpdateWindow() override;

    bool IsConnected() const;
};
