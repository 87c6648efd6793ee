#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

#include "Communication/typecodes.h"

namespace tavero::orv::services {
class AgentSession;
}

class QCloseEvent;
class QMainWindow;
class QStackedWidget;
class ConfirmationCoordinator;
class HeaderWidget;
class MainWidget;
class NotificationThrottle;

// What both main windows do with the "user" hub, whatever else they offer: the session and its
// start once every receiver is connected, the version asked again on each connection, the badge
// back to NO SERVICE on each loss, the session and update questions, agent notifications (a tray
// balloon, or a notice in the window without a tray), the framebuffer daemon's start, and what
// closing the window does. A child of its window, which deletes it first of all its parts.
class MainWindowAgent : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kLogoPath = ":/Resources/Images/ico_lynLogo.scale-100.png";
    static constexpr int kTrayMessageMilliseconds = 10000;
    // Both windows open on the About page; it is the first of their pages.
    static constexpr int kAboutPage = 0;

    // What closing the window by its close button (or by the desktop) does while the tray icon
    // shows: hide it in the tray, or refuse.
    enum class CloseInTray { Hide, Ignore };

    struct Behaviour {
        // Which pushed codes of the user hub this program routes.
        tavero::orv::communication::Routing routing = tavero::orv::communication::Routing::Full;
        // The question windows carry the application's name in a title bar.
        bool questionsWithTitleBar = true;
        CloseInTray closeInTray = CloseInTray::Hide;
        // Without a tray closing the window ends the program: nothing else could bring it back.
        bool quitsWithoutTray = false;
        // True while the desktop offers no tray; by default the start-up's decision, as the
        // application object holds it at the time of asking.
        std::function<bool()> runsWithoutTray;
        // Shows a balloon at the tray icon; by default the icon's own.
        std::function<void(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                           int milliseconds)>
            showBalloon;
    };

    // Makes the session (not started yet). Notices without a tray show in `noticeArea`.
    MainWindowAgent(QMainWindow* window, QWidget* noticeArea, int port, Behaviour behaviour);
    // Stops the hub first (joining its threads, so nothing reaches the pages any more), then the
    // question windows, which answer on hubs of their own.
    ~MainWindowAgent() override;

    tavero::orv::services::AgentSession* Session() const { return session_; }

    // The window's tray icon (a child of the window, not shown yet).
    QSystemTrayIcon* CreateTrayIcon();
    // The About page, put first in `pages`; it shows the version the agent tells.
    MainWidget* AddAboutPage(QStackedWidget* pages, const QString& appName);
    // The header shows the agent's state, NO SERVICE from now on until the agent tells one and
    // again at every loss.
    void FollowInHeader(HeaderWidget* header);

    // Once every receiver is connected: what the agent says from now on, its greeting included,
    // is delivered once the event loop runs.
    void Start();

    // The session and update confirmations, made with the first of them.
    ConfirmationCoordinator& Confirmations();

    // The close policy: true when it decided the event (a restart's forced exit, a quit without a
    // tray, or a user's close while the tray icon shows); false leaves it to the window.
    bool DecideClose(QCloseEvent* event);

private:
    void OnConnected();
    void ShowNotification(const QString& message);
    bool RunsWithoutTray() const;

    QMainWindow* window_;
    QWidget* noticeArea_;
    int port_;
    Behaviour behaviour_;
    tavero::orv::services::AgentSession* session_ = nullptr;
    ConfirmationCoordinator* confirmations_ = nullptr;
    NotificationThrottle* notifications_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    HeaderWidget* header_ = nullptr;
};
