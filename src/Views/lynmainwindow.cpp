#include "Views/lynmainwindow.h"

#include <spdlog/spdlog.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QVariant>
#include <cstdint>
#include <exception>
#include <string>

#include "Communication/agentrequest.h"
#include "Communication/agenttimeouts.h"
#include "Communication/connectionsstore.h"
#include "Communication/hubconnectionkeeper.h"
#include "Communication/hubtype.h"
#include "Communication/websocketrequestmanager.h"
#include "Services/rfbdaemonservice.h"
#include "Services/statestore.h"
#include "Views/agentconnectionwatch.h"
#include "Views/agentmessagedispatch.h"
#include "Views/appmessagedialog.h"
#include "Views/confirmationcoordinator.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "ui_lynmainwindow.h"

using tavero::orv::communication::ConnectionsStore;
using tavero::orv::communication::CurrentAgentTimeouts;
using tavero::orv::communication::GenericResponse;
using tavero::orv::communication::HubType;
using tavero::orv::communication::kProcessRequestTarget;
using tavero::orv::communication::MakeEnvelope;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::services::StateStore;

namespace {

constexpr const char* kLogoPath = ":/Resources/Images/ico_lynLogo.scale-100.png";
constexpr const char* kAppName = "Tavero Lynfield Workstation";
constexpr const char* kForceExitProperty = "forceExitForRestart";
constexpr int kTrayMessageMilliseconds = 10000;
constexpr int kAboutPage = 0;

}  // namespace

LynMainWindow::LynMainWindow(int port, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::LynMainWindow>()), port_(port) {
    tavero::orv::entities::RegisterStateInfoMetaType();
    ui_->setupUi(this);

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    CreateTrayIcon();

    const auto timeouts = CurrentAgentTimeouts();
    if (!ConnectionsStore::Instance().Start({HubType::User}, tavero::orv::kAgentHost,
                                            static_cast<std::uint16_t>(port_),
                                            timeouts.connectionWindowSeconds)) {
        FailStart();
        return;
    }

    auto* aboutPage = new MainWidget();
    aboutPage->SetAppName(QString::fromUtf8(kAppName));
    ui_->MainStackedWidget->insertWidget(kAboutPage, aboutPage);

    manager_ = ConnectionsStore::Instance().GetHubConnection(HubType::User);
    connect(this, &LynMainWindow::VersionChanged, aboutPage, &MainWidget::OnVersionChanged);

    SetupMessageDispatcher();
    // The handler goes onto every manager of the hub, the reconnected ones included.
    userHubKeeper_ = WatchAgentConnection(
        this, HubType::User, port_, manager_,
        [this](const nlohmann::json& message) { HandleUnhandledMessage(message); },
        [this] { OnUserHubLost(); }, [this] { OnUserHubRestored(); });

    RequestVersion();

    connect(this, &LynMainWindow::StateChanged, ui_->MainHeaderWidget, &HeaderWidget::OnStateChanged);
    connect(this, &LynMainWindow::ConfirmationRequested, this, &LynMainWindow::OnConfirmationRequested);
    connect(this, &LynMainWindow::ShowMessageRequested, this, &LynMainWindow::OnShowMessageRequested);
    connect(this, &LynMainWindow::UpdateConfirmationRequested, this,
            &LynMainWindow::OnUpdateConfirmationRequested);
    connect(this, &LynMainWindow::StartRfbDaemonRequested, this, &LynMainWindow::OnStartRfbDaemonRequested);

    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
}

LynMainWindow::~LynMainWindow() {
    // First: ends a reconnect in progress and stops the hub's newest manager.
    userHubKeeper_.reset();
    if (manager_) {
        // Joins the reader thread, so no handler runs on this window from here on.
        manager_->Stop();
        manager_->SetUnhandledMessage(nullptr);
    }
    ui_.reset();
    // Its windows answer on hubs it owns; they go before the window's other children.
    delete confirmations_;
    confirmations_ = nullptr;
    dispatcher_.clear();
    manager_.reset();
}

void LynMainWindow::RequestVersion() {
    // The version arrives later as an agent message of the same type code; the answer is not read.
    static_cast<void>(manager_->SendRequestWithResult(MakeEnvelope(agentmessage::kVersionCode),
                                                      kProcessRequestTarget,
                                                      CurrentAgentTimeouts().requestSeconds));
}

void LynMainWindow::OnUserHubLost() {
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
}

void LynMainWindow::OnUserHubRestored() {
    const auto fresh = userHubKeeper_->Current();
    if (!fresh || fresh == manager_) {
        return;
    }
    manager_ = fresh;
    ConnectionsStore::Instance().Replace(HubType::User, fresh);
    RequestVersion();
}

void LynMainWindow::CreateTrayIcon() {
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
    trayIcon_->setIcon(QIcon(QString::fromUtf8(kLogoPath)));
    trayIcon_->setToolTip(QGuiApplication::applicationDisplayName());
    trayIcon_->setVisible(true);
}

void LynMainWindow::FailStart() {
    startFailed_ = true;
    spdlog::error("Fatal error starting agent communication");
    AppMessageDialog::ShowMessage(QStringLiteral("ApplicationFailed"), nullptr);
    if (parentWidget() != nullptr) {
        parentWidget()->close();
    } else {
        close();
    }
}

// This variant reacts to the messages both windows share; every other one is logged as unhandled.
void LynMainWindow::SetupMessageDispatcher() {
    agentmessage::AddCommonHandlers(dispatcher_, this);
}

void LynMainWindow::HandleUnhandledMessage(const nlohmann::json& message) {
    agentmessage::Dispatch(dispatcher_, message);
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
        confirmations_ = new ConfirmationCoordinator(port_, this, false);
    }
    return *confirmations_;
}

void LynMainWindow::OnShowMessageRequested(const QString& message) {
    const QByteArray key = message.toUtf8();
    trayIcon_->showMessage(QGuiApplication::applicationDisplayName(),
                           QCoreApplication::translate("QObject", key.constData()),
                           QSystemTrayIcon::Information, kTrayMessageMilliseconds);
}

void LynMainWindow::OnStartRfbDaemonRequested() {
    static_cast<void>(RfbDaemonService::StartLynRfbDaemon());
}

void LynMainWindow::closeEvent(QCloseEvent* event) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->property(kForceExitProperty).toBool()) {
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
