/*
 * Ties one hub session to a window's tray icon, header, About page and question windows. The
 * constructor makes the session and connects its own receivers; the window then adds the parts it
 * wants, which listen to the same session, and calls Start last. After that the session's signals
 * drive the version request, the badge, the questions and the notifications. Closing runs the
 * other way: the window passes its close event to DecideClose and handles it itself only when the
 * answer is false.
 */
#include "Views/mainwindowagent.h"

#include <spdlog/spdlog.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QStackedWidget>
#include <QVariant>
#include <cstdint>
#include <utility>

#include "Communication/hubtype.h"
#include "Entities/stateinfo.h"
#include "Services/agentsession.h"
#include "Services/rfbdaemonservice.h"
#include "Services/statestore.h"
#include "Views/confirmationcoordinator.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "Views/notificationthrottle.h"
#include "Views/windownotice.h"
#include "applicationconstants.h"

using tavero::orv::communication::HubType;
using tavero::orv::services::AgentReply;
using tavero::orv::services::AgentSession;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::services::StateStore;

MainWindowAgent::MainWindowAgent(QMainWindow* window, QWidget* noticeArea, int port, Behaviour behaviour)
    : QObject(window),
      window_(window),
      noticeArea_(noticeArea),
      port_(port),
      behaviour_(std::move(behaviour)) {
    tavero::orv::entities::RegisterStateInfoMetaType();
    // The session's messages reach ShowNotification only through this object: NotificationReceived
    // feeds Offer, and the callback displays what it passes on.
    notifications_ = new NotificationThrottle([this](const QString& message) { ShowNotification(message); },
                                              NotificationThrottle::kDefaultInterval, this);

    // The hub connects in the background: nothing here waits for the agent.
    session_ = new AgentSession(HubType::User, static_cast<std::uint16_t>(port_), this);
    session_->SetHandledTypeCodes(
        tavero::orv::communication::RoutedTypeCodes(HubType::User, behaviour_.routing));

    // Connected first of all receivers: the version is asked before anything a page asks again.
    connect(session_, &AgentSession::Connected, this, &MainWindowAgent::OnConnected);
    // Confirmations() is called when the signal arrives, not here, so the coordinator is first
    // built when a question comes.
    connect(session_, &AgentSession::ConfirmationRequested, this,
            [this](const QString& message) { Confirmations().RequestSession(message); });
    connect(session_, &AgentSession::UpdateConfirmationRequested, this,
            [this] { Confirmations().RequestUpdate(); });
    connect(session_, &AgentSession::NotificationReceived, notifications_, &NotificationThrottle::Offer);
    connect(session_, &AgentSession::StartRfbDaemonRequested, this,
            [] { static_cast<void>(RfbDaemonService::StartLynRfbDaemon()); });
}

MainWindowAgent::~MainWindowAgent() {
    // Deleted by hand because QObject would delete this child only after the class's own members,
    // behaviour_ among them, had been destroyed.
    delete session_;
    session_ = nullptr;
    delete confirmations_;
    confirmations_ = nullptr;
}

QSystemTrayIcon* MainWindowAgent::CreateTrayIcon() {
    trayIcon_ = new QSystemTrayIcon(window_);
    trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
    trayIcon_->setIcon(QIcon(QString::fromUtf8(kLogoPath)));
    trayIcon_->setToolTip(QGuiApplication::applicationDisplayName());
    return trayIcon_;
}

MainWidget* MainWindowAgent::AddAboutPage(QStackedWidget* pages, const QString& appName) {
    // Needs no parent here: insertWidget makes the stack its owner. Inserting at index 0 moves
    // pages already there up by one, so a page at 0 ends up at 1.
    auto* aboutPage = new MainWidget();
    aboutPage->SetAppName(appName);
    pages->insertWidget(kAboutPage, aboutPage);
    connect(session_, &AgentSession::VersionChanged, aboutPage, &MainWidget::OnVersionChanged);
    return aboutPage;
}

void MainWindowAgent::FollowInHeader(HeaderWidget* header) {
    header_ = header;
    connect(session_, &AgentSession::StateChanged, header_, &HeaderWidget::OnStateChanged);
    // Set directly because the session has not started when the window is being built, so no
    // signal would fill the badge yet.
    header_->SetDefaultState(StateStore().GetState(-1));
    // Whatever the agent said last no longer holds: it cannot be reached.
    connect(session_, &AgentSession::Lost, header_,
            [this] { header_->SetDefaultState(StateStore().GetState(-1)); });
}

void MainWindowAgent::Start() {
    session_->Start();
}

void MainWindowAgent::OnConnected() {
    // The agent may have been updated: its version is told only on request (the answer comes as
    // an agent message of the same code; the completion only tells whether the read failed).
    // Its state comes by itself with the new connection.
    session_->Request(tavero::orv::communication::typecode::kVersion, "{}", this,
                      [](const AgentReply& reply) {
                          if (!reply.succeeded()) {
                              spdlog::warn("Version read failed: {}", reply.errorText());
                          }
                      });
}

ConfirmationCoordinator& MainWindowAgent::Confirmations() {
    if (confirmations_ == nullptr) {
        confirmations_ =
            new ConfirmationCoordinator(port_, window_, behaviour_.questionsWithTitleBar, session_);
    }
    return *confirmations_;
}

// A supplied function takes precedence over the application property. The property is read at each
// call, and one that was never set converts to false, which means a tray is assumed.
bool MainWindowAgent::RunsWithoutTray() const {
    if (behaviour_.runsWithoutTray) {
        return behaviour_.runsWithoutTray();
    }
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && application->property(tavero::orv::kRunningWithoutTrayProperty).toBool();
}

void MainWindowAgent::ShowNotification(const QString& message) {
    // The named array keeps the bytes alive while translate reads them through constData. A
    // message without a translation comes back as its own text.
    const QByteArray key = message.toUtf8();
    const QString text = QCoreApplication::translate("QObject", key.constData());
    if (RunsWithoutTray()) {
        // No tray, no balloon: the window shows it, without blocking what the user is doing.
        WindowNotice::ShowIn(noticeArea_, text, kTrayMessageMilliseconds);
        return;
    }
    const QString title = QGuiApplication::applicationDisplayName();
    if (behaviour_.showBalloon) {
        behaviour_.showBalloon(title, text, QSystemTrayIcon::Information, kTrayMessageMilliseconds);
    } else if (trayIcon_ != nullptr) {
        trayIcon_->showMessage(title, text, QSystemTrayIcon::Information, kTrayMessageMilliseconds);
    }
}

// The order of the cases matters. The forced exit comes first, so that a restart closes the window
// even where closeInTray is Ignore and the tray icon is showing.
bool MainWindowAgent::DecideClose(QCloseEvent* event) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->property(tavero::orv::kForceExitProperty).toBool()) {
        event->accept();
        return true;
    }
    if (behaviour_.quitsWithoutTray && RunsWithoutTray()) {
        // exit() rather than quit(): quit() would first ask every other window to close, and any
        // of them could refuse.
        event->accept();
        spdlog::info("Main window closed without a system tray: quitting");
        QCoreApplication::exit(0);
        return true;
    }
    // Only a close from the window system is spontaneous; a close() called by the program falls
    // through to false, as does one while the icon is hidden.
    if (event->spontaneous() && window_->isVisible() && trayIcon_ != nullptr && trayIcon_->isVisible()) {
        if (behaviour_.closeInTray == CloseInTray::Hide) {
            window_->hide();
        }
        // Needed in both modes: ignoring the event keeps the window from being closed, so after
        // hide() it can be shown again.
        event->ignore();
        return true;
    }
    return false;
}
