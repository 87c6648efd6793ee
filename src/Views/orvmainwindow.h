#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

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
class MainWindowAgent;
class SettingsWidget;
class TrayAvailabilityWatch;
class WaitingSpinnerWidget;

// The support workstation's main window. Lives in the system tray: it starts hidden, opens from
// the tray icon and hides instead of closing. What it shares with the remote-control variant's
// window (the "user" hub's session, questions, notifications, close policy) is its
// MainWindowAgent; its pages listen to the session themselves. The start never waits for the
// agent: the tray icon shows at once, with NO SERVICE until the hub is connected and the agent has
// told its state.
class OrvMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit OrvMainWindow(int port = tavero::orv::kDefaultAgentPort, bool notInstalled = false,
                           QWidget* parent = nullptr);
    ~OrvMainWindow() override;

    // The "user" hub as this window and its pages use it.
    tavero::orv::services::AgentSession* UserSession() const;

    // Loading steps announced and not yet completed.
    int LoadingCounter() const { return loadingCounter_; }
    // True while the full quit's request is on its way.
    bool IsFullQuitRunning() const { return fullQuitRunning_; }

    // True while the desktop offers no system tray: the window is shown (at start, or when the
    // tray goes away) and closing it ends the program, since nothing else could bring it up. A
    // tray that comes later makes the window hide on close again.
    bool RunsWithoutTray() const { return withoutTray_; }

public Q_SLOTS:
    void ActivateFromSingleInstance();
    void on_actionAbout_triggered();
    void on_actionSettings_triggered();
    void on_actionCodeSettings_triggered();
    void on_actionChat_triggered();
    void OnTrayIconActived(QSystemTrayIcon::ActivationReason reason);
    void OnLoadingCompleted();
    void OnLoadingStarted();
    void OnFullQuitActionTriggered();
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
    void ShowMainPage();
    void OnFullQuitReplied(const tavero::orv::services::AgentReply& reply);

    int port_;
    bool notInstalled_;
    MainWindowAgent* agent_ = nullptr;
    ChatMainWindow* chatMainWindow_ = nullptr;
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
