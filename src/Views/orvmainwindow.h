#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

#include "Entities/stateinfo.h"
#include "applicationconstants.h"

namespace tavero::orv::services {
class AgentReply;
class AgentSession;
}  // namespace tavero::orv::services

namespace Ui {
class OrvMainWindow;
}

class QAction;
class QMenu;
class ChatMainWindow;
class CodeSettingsWidget;
class ConfirmationCoordinator;
class NotificationThrottle;
class SettingsWidget;
class TrayAvailabilityWatch;
class WaitingSpinnerWidget;

// The support workstation's main window. Lives in the system tray: it starts hidden, opens from
// the tray icon and hides instead of closing. Owns the "user" hub's session, whose typed signals
// it passes on as its own. The start never waits for the agent: the tray icon shows at once, with
// NO SERVICE until the hub is connected and the agent has told its state.
class OrvMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit OrvMainWindow(int port = tavero::orv::kDefaultAgentPort, bool notInstalled = false,
                           QWidget* parent = nullptr);
    ~OrvMainWindow() override;

    // The "user" hub as this window and its pages use it.
    tavero::orv::services::AgentSession* UserSession() const { return session_; }

    // Loading steps announced and not yet completed.
    int LoadingCounter() const { return loadingCounter_; }
    // True while the full quit's request is on its way.
    bool IsFullQuitRunning() const { return fullQuitRunning_; }

    // True while the desktop offers no system tray: the window is shown (at start, or when the
    // tray goes away) and closing it ends the program, since nothing else could bring it up. A
    // tray that comes later makes the window hide on close again.
    bool RunsWithoutTray() const { return withoutTray_; }

Q_SIGNALS:
    void GroupCodeChanged(const QString& text);
    void HostUrlChanged(const QString& text);
    void MainPasswordConfigured(bool isConfigured);
    void OneTimePasswordChanged(const QString& text);
    void OneTimePasswordConfigured(bool isConfigured);
    void RequireConfirmationConfigured(bool isConfigured);
    void StateChanged(tavero::orv::entities::StateInfo stateInfo);
    void VersionChanged(const QString& version);
    void ConfirmationRequested(const QString& message);
    void ShowMessageRequested(const QString& message);
    void UpdateConfirmationRequested();
    void StartRfbDaemonRequested();

public Q_SLOTS:
    void ActivateFromSingleInstance();
    void on_actionAbout_triggered();
    void on_actionSettings_triggered();
    void on_actionCodeSettings_triggered();
    void on_actionChat_triggered();
    void OnTrayIconActived(QSystemTrayIcon::ActivationReason reason);
    void OnConfirmationRequested(const QString& message);
    void OnShowMessageRequested(const QString& message);
    void OnUpdateConfirmationRequested();
    void OnLoadingCompleted();
    void OnLoadingStarted();
    void OnFullQuitActionTriggered();
    void OnStartRfbDaemonRequested();
    // A tray host appeared (true) or went away (false).
    void OnTrayAvailabilityChanged(bool available);

protected:
    // Shows an agent notification at the tray icon. Virtual so tests can see what a platform
    // without a tray would swallow.
    virtual void ShowTrayMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                                 int milliseconds);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreateActions();
    void CreateTrayIcon();
    void CreateFullExitOption();
    // Passes the session's typed signals on as this window's own.
    void SetupMessageDispatcher();
    void ShowMainPage();
    void OnUserHubConnected();
    void OnUserHubLost();
    void RequestVersion();
    void OnFullQuitReplied(const tavero::orv::services::AgentReply& reply);
    ConfirmationCoordinator& Confirmations();
    void ShowNotification(const QString& message);

    int port_;
    bool notInstalled_;
    tavero::orv::services::AgentSession* session_ = nullptr;
    ChatMainWindow* chatMainWindow_ = nullptr;
    // The session and update confirmations, made with the first of them.
    ConfirmationCoordinator* confirmations_ = nullptr;
    NotificationThrottle* notifications_ = nullptr;
    std::unique_ptr<Ui::OrvMainWindow> ui_;
    SettingsWidget* settingsWidget_ = nullptr;
    CodeSettingsWidget* codeSettingsWidget_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* chatAction_ = nullptr;
    QAction* fullQuitAction_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    WaitingSpinnerWidget* spinner_ = nullptr;
    TrayAvailabilityWatch* trayWatch_ = nullptr;
    int loadingCounter_ = 0;
    bool fullQuitRunning_ = false;
    bool withoutTray_ = false;
};
