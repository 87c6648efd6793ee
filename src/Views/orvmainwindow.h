#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "Communication/genericresponse.h"
#include "Entities/stateinfo.h"
#include "applicationconstants.h"

namespace tavero::orv::communication {
class HubConnectionKeeper;
class WebSocketRequestManager;
}  // namespace tavero::orv::communication

namespace Ui {
class OrvMainWindow;
}

class QAction;
class QMenu;
class ChatMainWindow;
class CodeSettingsWidget;
class ConfirmationCoordinator;
class SettingsWidget;
class WaitingSpinnerWidget;

// The support workstation's main window. Lives in the system tray: it starts hidden, opens from
// the tray icon and hides instead of closing. Owns the "user" hub connection and turns every
// message the agent pushes on it into a signal.
class OrvMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit OrvMainWindow(int port = tavero::orv::kDefaultAgentPort, bool notInstalled = false,
                           QWidget* parent = nullptr);
    ~OrvMainWindow() override;

    // True when the agent could not be reached at construction: the window was closed and holds
    // no tray icon, pages or connection.
    bool HasStartFailed() const { return startFailed_; }

    // Loading steps announced and not yet completed.
    int LoadingCounter() const { return loadingCounter_; }

    // True when the application started without a system tray: the window is shown at start and
    // closing it ends the program, since nothing else could ever bring it up.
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
    void LoadingCompleted();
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
    void OnWindowNormalShowed();
    void OnStartRfbDaemonRequested();

protected:
    // Shows an agent notification at the tray icon. Virtual so tests can see what a platform
    // without a tray would swallow.
    virtual void ShowTrayMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                                 int milliseconds);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using MessageHandler = std::function<void(const tavero::orv::communication::GenericResponse&)>;

    void FailStart();
    void CreateActions();
    void CreateTrayIcon();
    void CreateFullExitOption();
    void SetupMessageDispatcher();
    // Runs on the agent connection's reader thread: only reads the dispatcher and emits signals.
    void HandleUnhandledMessage(const nlohmann::json& message);
    void ShowMainPage();
    // On the UI thread, queued by the keeper of the user hub.
    void OnUserHubLost();
    void OnUserHubRestored();
    void RequestVersion();
    ConfirmationCoordinator& Confirmations();

    int port_;
    bool notInstalled_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
    std::unordered_map<int, MessageHandler> dispatcher_;
    ChatMainWindow* chatMainWindow_ = nullptr;
    // The session and update confirmations, made with the first of them.
    ConfirmationCoordinator* confirmations_ = nullptr;
    std::unique_ptr<Ui::OrvMainWindow> ui_;
    SettingsWidget* settingsWidget_ = nullptr;
    CodeSettingsWidget* codeSettingsWidget_ = nullptr;
    // Opens the user hub again when its connection is lost (the agent restarts after updates).
    std::unique_ptr<tavero::orv::communication::HubConnectionKeeper> userHubKeeper_;
    QAction* openAction_ = nullptr;
    QAction* chatAction_ = nullptr;
    QAction* fullQuitAction_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    WaitingSpinnerWidget* spinner_ = nullptr;
    int loadingCounter_ = 0;
    bool startFailed_ = false;
    bool withoutTray_ = false;
};
