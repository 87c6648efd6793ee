#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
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
class LynMainWindow;
}

class QCloseEvent;
class QSystemTrayIcon;
class ConfirmationCoordinator;

// The main window of the remote-control variant: the state header and the About page over the
// "user" hub connection, with session and update confirmations, tray notifications and the start
// of the framebuffer daemon. No settings, menu, chat, spinner, full quit or Dock handling. The
// constructor does not show it; whoever creates it does.
class LynMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit LynMainWindow(int port = tavero::orv::kDefaultAgentPort, QWidget* parent = nullptr);
    ~LynMainWindow() override;

    // True when the agent could not be reached at construction: the window was closed and holds
    // no pages or connection.
    bool HasStartFailed() const { return startFailed_; }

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
    using MessageHandler = std::function<void(const tavero::orv::communication::GenericResponse&)>;

    void CreateTrayIcon();
    void FailStart();
    void SetupMessageDispatcher();
    // Runs on the agent connection's reader thread: only reads the dispatcher and emits signals.
    void HandleUnhandledMessage(const nlohmann::json& message);
    // On the UI thread, queued by the keeper of the user hub.
    void OnUserHubLost();
    void OnUserHubRestored();
    void RequestVersion();
    ConfirmationCoordinator& Confirmations();

    std::unique_ptr<Ui::LynMainWindow> ui_;
    int port_;
    std::shared_ptr<tavero::orv::communication::WebSocketRequestManager> manager_;
    std::unordered_map<int, MessageHandler> dispatcher_;
    // The session and update confirmations, made with the first of them.
    ConfirmationCoordinator* confirmations_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    bool startFailed_ = false;
    // Opens the user hub again when its connection is lost (the agent restarts after updates).
    std::unique_ptr<tavero::orv::communication::HubConnectionKeeper> userHubKeeper_;
};
