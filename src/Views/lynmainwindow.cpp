#include "Views/lynmainwindow.h"

#include <spdlog/spdlog.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QVariant>
#include <cstdint>

#include "Communication/hubtype.h"
#include "Communication/typecodes.h"
#include "Services/agentsession.h"
#include "Services/rfbdaemonservice.h"
#include "Services/statestore.h"
#include "Views/confirmationcoordinator.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "Views/notificationthrottle.h"
#include "Views/windownotice.h"
#include "applicationconstants.h"
#include "ui_lynmainwindow.h"

using tavero::orv::communication::HubType;
using tavero::orv::services::AgentSession;
namespace typecode = tavero::orv::communication::typecode;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::services::StateStore;

namespace {

constexpr const char* kLogoPath = ":/Resources/Images/ico_lynLogo.scale-100.png";
constexpr const char* kAppName = "Tavero Lynfield Workstation";
constexpr int kTrayMessageMilliseconds = 10000;
constexpr int kAboutPage = 0;

}  // namespace

LynMainWindow::LynMainWindow(int port, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::LynMainWindow>()), port_(port) {
    tavero::orv::entities::RegisterStateInfoMetaType();
    ui_->setupUi(this);

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    CreateTrayIcon();
    notifications_ = new NotificationThrottle([this](const QString& message) { ShowNotification(message); },
                                              NotificationThrottle::kDefaultInterval, this);

    // The hub connects in the background: nothing here waits for the agent. This variant answers
    // only the catalogue's remote-control subset; the settings values are logged as unhandled.
    session_ = new AgentSession(HubType::User, static_cast<std::uint16_t>(port_), this);
    session_->SetHandledTypeCodes(tavero::orv::communication::RoutedTypeCodes(
        HubType::User, tavero::orv::communication::Routing::RemoteControl));

    auto* aboutPage = new MainWidget();
    aboutPage->SetAppName(QString::fromUtf8(kAppName));
    ui_->MainStackedWidget->insertWidget(kAboutPage, aboutPage);
    connect(this, &LynMainWindow::VersionChanged, aboutPage, &MainWidget::OnVersionChanged);

    SetupMessageDispatcher();

    connect(this, &LynMainWindow::StateChanged, ui_->MainHeaderWidget, &HeaderWidget::OnStateChanged);
    connect(this, &LynMainWindow::ConfirmationRequested, this, &LynMainWindow::OnConfirmationRequested);
    connect(this, &LynMainWindow::ShowMessageRequested, this, &LynMainWindow::OnShowMessageRequested);
    connect(this, &LynMainWindow::UpdateConfirmationRequested, this,
            &LynMainWindow::OnUpdateConfirmationRequested);
    connect(this, &LynMainWindow::StartRfbDaemonRequested, this, &LynMainWindow::OnStartRfbDaemonRequested);

    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
    connect(session_, &AgentSession::Connected, this, &LynMainWindow::OnUserHubConnected);
    connect(session_, &AgentSession::Lost, this, &LynMainWindow::OnUserHubLost);
    // Every receiver is connected: the agent's greeting is delivered after the default above.
    session_->Start();
}

LynMainWindow::~LynMainWindow() {
    // First: stops the hub (joining its threads), so that nothing reaches this window any more.
    delete session_;
    session_ = nullptr;
    ui_.reset();
    // Its windows answer on hubs it owns; they go before the window's other children.
    delete confirmations_;
    confirmations_ = nullptr;
}

void LynMainWindow::RequestVersion() {
    // The version arrives later as an agent message of the same type code; the completion only
    // tells whether the read failed.
    session_->Request(typecode::kVersion, "{}", this, [](const tavero::orv::services::AgentReply& reply) {
        if (!reply.succeeded()) {
            spdlog::warn("Version read failed: {}", reply.errorText());
        }
    });
}

void LynMainWindow::OnUserHubConnected() {
    // The agent may have been updated: its version is told only on request.
    RequestVersion();
}

void LynMainWindow::OnUserHubLost() {
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
}

void LynMainWindow::CreateTrayIcon() {
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
    trayIcon_->setIcon(QIcon(QString::fromUtf8(kLogoPath)));
    trayIcon_->setToolTip(QGuiApplication::applicationDisplayName());
    trayIcon_->setVisible(true);
}

void LynMainWindow::SetupMessageDispatcher() {
    connect(session_, &AgentSession::StateChanged, this, &LynMainWindow::StateChanged);
    connect(session_, &AgentSession::VersionChanged, this, &LynMainWindow::VersionChanged);
    connect(session_, &AgentSession::ConfirmationRequested, this, &LynMainWindow::ConfirmationRequested);
    connect(session_, &AgentSession::NotificationReceived, this, &LynMainWindow::ShowMessageRequested);
    connect(session_, &AgentSession::UpdateConfirmationRequested, this,
            &LynMainWindow::UpdateConfirmationRequested);
    connect(session_, &AgentSession::StartRfbDaemonRequested, this, &LynMainWindow::StartRfbDaemonRequested);
}

void LynMainWindow::OnConfirmationRequested(const QString& message) {
    Confirmations().RequestSession(message);
}

void LynMainWindow::OnUpdateConfirmationRequested() {
    Confirmations().RequestUpdate();
}

ConfirmationCoordinator& LynMainWindow::Confirmations() {
    // This variant's confirmation windows keep their own titles and have no title bar.
    if (confirmations_ == nullptr) {
        confirmations_ = new ConfirmationCoordinator(port_, this, false, session_);
    }
    return *confirmations_;
}

void LynMainWindow::OnShowMessageRequested(const QString& message) {
    notifications_->Offer(message);
}

void LynMainWindow::ShowNotification(const QString& message) {
    const QByteArray key = message.toUtf8();
    const QString text = QCoreApplication::translate("QObject", key.constData());
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->property(tavero::orv::kRunningWithoutTrayProperty).toBool()) {
        // No tray, no balloon: the window shows it, without blocking what the user is doing.
        WindowNotice::ShowIn(ui_->centralwidget, text, kTrayMessageMilliseconds);
        return;
    }
    trayIcon_->showMessage(QGuiApplication::applicationDisplayName(), text, QSystemTrayIcon::Information,
                           kTrayMessageMilliseconds);
}

void LynMainWindow::OnStartRfbDaemonRequested() {
    static_cast<void>(RfbDaemonService::StartLynRfbDaemon());
}

void LynMainWindow::closeEvent(QCloseEvent* event) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->property(tavero::orv::kForceExitProperty).toBool()) {
        event->accept();
        return;
    }
    // While the tray icon shows, the user cannot close this window through its close button.
    if (event->spontaneous() && isVisible() && trayIcon_ != nullptr && trayIcon_->isVisible()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
