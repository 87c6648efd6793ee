#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>

#include "Entities/stateinfo.h"
#include "applicationconstants.h"

namespace tavero::orv::services {
class AgentSession;
}

namespace Ui {
class LynMainWindow;
}

class QCloseEvent;
class QSystemTrayIcon;
class ConfirmationCoordinator;
class NotificationThrottle;

// The main window of the remote-control variant: the state header and the About page over the
// "user" hub connection, with session and update confirmations, tray notifications and the start
// of the framebuffer daemon. No settings, menu, chat, spinner, full quit or Dock handling. The
// constructor does not show it; whoever creates it does.
class LynMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit LynMainWindow(int port = tavero::orv::kDefaultAgentPort, QWidget* parent = nullptr);
    ~LynMainWindow() override;

Q_SIGNALS:
    void StateChanged(tavero::orv::entities::StateInfo stateInfo);
    void VersionChanged(const QString& version);
    void ConfirmationRequested(const QString& message);
    void ShowMessageRequested(const QString& message);
    void UpdateConfirmationRequested();
    void StartRfbDaemonRequested();

public Q_SLOTS:
    void OnConfirmationRequested(const QString& message);
    void OnShowMessageRequested(const QString& message);
    void OnUpdateConfirmationRequested();
    void OnStartRfbDaemonRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateTrayIcon();
    // Passes the session's typed signals on as this window's own.
    void SetupMessageDispatcher();
    void OnUserHubConnected();
    void OnUserHubLost();
    void RequestVersion();
    ConfirmationCoordinator& Confirmations();
    void ShowNotification(const QString& message);

    std::unique_ptr<Ui::LynMainWindow> ui_;
    int port_;
    tavero::orv::services::AgentSession* session_ = nullptr;
    // The session and update confirmations, made with the first of them.
    ConfirmationCoordinator* confirmations_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    NotificationThrottle* notifications_ = nullptr;
};
