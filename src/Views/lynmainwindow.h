#pragma once

#include <QMainWindow>
#include <memory>

#include "applicationconstants.h"

namespace tavero::orv::services {
class AgentSession;
}

namespace Ui {
class LynMainWindow;
}

class QCloseEvent;
class QSystemTrayIcon;
class MainWindowAgent;

// The main window of the remote-control variant: the state header and the About page over the
// "user" hub connection, with session and update confirmations, tray notifications and the start
// of the framebuffer daemon (its MainWindowAgent, shared with the support workstation's window).
// No settings, menu, chat, spinner, full quit or Dock handling. The constructor does not show it;
// whoever creates it does.
class LynMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit LynMainWindow(int port = tavero::orv::kDefaultAgentPort, QWidget* parent = nullptr);
    ~LynMainWindow() override;

    // The "user" hub as this window and its pages use it.
    tavero::orv::services::AgentSession* UserSession() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::LynMainWindow> ui_;
    MainWindowAgent* agent_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
};
