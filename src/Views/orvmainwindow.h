#pragma once

#include <QMainWindow>

// The support workstation's main window; lives in the system tray.
class OrvMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit OrvMainWindow(int port = 5050, bool notInstalled = false, QWidget* parent = nullptr);
    ~OrvMainWindow() override;

private:
    int port_;
    bool notInstalled_;
};
