#include "Views/orvmainwindow.h"

#include <spdlog/spdlog.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QIcon>
#include <QMenu>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVariant>
#include <cstdint>
#include <string>

#include "Communication/hubtype.h"
#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Entities/result.h"
#include "Services/agentsession.h"
#include "Services/macoswindowservice.h"
#include "Services/rfbdaemonservice.h"
#include "Services/statestore.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "Views/codesettingswidget.h"
#include "Views/confirmationcoordinator.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "Views/notificationthrottle.h"
#include "Views/settingswidget.h"
#include "Views/trayavailabilitywatch.h"
#include "Views/waitingspinnerwidget.h"
#include "Views/windownotice.h"
#include "applicationconstants.h"
#include "ui_orvmainwindow.h"

using tavero::orv::communication::HubType;
using tavero::orv::communication::RequestFailure;
using tavero::orv::entities::Result;
using tavero::orv::services::AgentReply;
using tavero::orv::services::AgentSession;
using tavero::orv::services::MacOsWindowService;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::services::StateStore;

namespace {

constexpr const char* kLogoPath = ":/Resources/Images/ico_lynLogo.scale-100.png";
constexpr const char* kAppName = "Tavero Orvian Workstation";
constexpr int kTrayMessageMilliseconds = 10000;
// While there is no tray, how often the window asks whether one came.
constexpr std::chrono::milliseconds kTrayPollInterval{1000};

constexpr int kAboutPage = 0;
constexpr int kSettingsPage = 1;
constexpr int kCodeSettingsPage = 2;

const char* PageName(int index) {
    switch (index) {
        case kAboutPage:
            return "About";
        case kSettingsPage:
            return "Settings";
        case kCodeSettingsPage:
            return "Code settings";
        default:
            return "none";
    }
}

}  // namespace

OrvMainWindow::OrvMainWindow(int port, bool notInstalled, QWidget* parent)
    : QMainWindow(parent),
      port_(port),
      notInstalled_(notInstalled),
      ui_(std::make_unique<Ui::OrvMainWindow>()) {
    tavero::orv::entities::RegisterStateInfoMetaType();
    ui_->setupUi(this);

    // The platform must not move About or Settings into its application menu.
    ui_->menubar->setNativeMenuBar(false);
    for (QAction* action :
         {ui_->actionAbout, ui_->actionSettings, ui_->actionCodeSettings, ui_->actionChat}) {
        action->setMenuRole(QAction::NoRole);
    }

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);

    // Holds back clicks and keys on the pages without disabling them: a disabled page greys its
    // pictures again at every step of the spinner.
    spinner_ = new WaitingSpinnerWidget(ui_->centralwidget, true, WaitingSpinnerWidget::ParentInput::Blocked);
    notifications_ = new NotificationThrottle([this](const QString& message) { ShowNotification(message); },
                                              NotificationThrottle::kDefaultInterval, this);

    // The hub connects in the background: nothing here waits for the agent.
    session_ = new AgentSession(HubType::User, static_cast<std::uint16_t>(port_), this);

    // Its hub connects in the background too; its hidden form waits until it is needed.
    chatMainWindow_ = new ChatMainWindow(port_, nullptr, ChatMainWindow::FormBuilding::WhenNeeded);

    CreateActions();
    CreateTrayIcon();
    if (notInstalled_) {
        CreateFullExitOption();
    }
    trayIcon_->setVisible(true);
    // Marks the end of the start-up a person waits for; the start-up benchmark times up to it.
    spdlog::info("Tray icon shown");

    auto* aboutPage = new MainWidget();
    aboutPage->SetAppName(QString::fromUtf8(kAppName));
    ui_->MainStackedWidget->insertWidget(kAboutPage, aboutPage);

    connect(this, &OrvMainWindow::VersionChanged, aboutPage, &MainWidget::OnVersionChanged);

    SetupMessageDispatcher();

    settingsWidget_ = new SettingsWidget(session_, this);
    ui_->MainStackedWidget->insertWidget(kSettingsPage, settingsWidget_);
    connect(this, &OrvMainWindow::OneTimePasswordChanged, settingsWidget_,
            &SettingsWidget::OnOneTimePasswordChanged);
    connect(this, &OrvMainWindow::RequireConfirmationConfigured, settingsWidget_,
            &SettingsWidget::OnRequireConfirmationConfigured);
    connect(this, &OrvMainWindow::GroupCodeChanged, settingsWidget_, &SettingsWidget::OnGroupCodeChanged);
    connect(this, &OrvMainWindow::HostUrlChanged, settingsWidget_, &SettingsWidget::OnHostUrlChanged);
    connect(this, &OrvMainWindow::MainPasswordConfigured, settingsWidget_,
            &SettingsWidget::OnMainPasswordConfigured);
    connect(this, &OrvMainWindow::OneTimePasswordConfigured, settingsWidget_,
            &SettingsWidget::OnOneTimePasswordConfigured);
    connect(settingsWidget_, &SettingsWidget::LoadingStarted, this, &OrvMainWindow::OnLoadingStarted);
    connect(settingsWidget_, &SettingsWidget::LoadingCompleted, this, &OrvMainWindow::OnLoadingCompleted);
    connect(this, &OrvMainWindow::StateChanged, ui_->MainHeaderWidget, &HeaderWidget::OnStateChanged);
    connect(this, &OrvMainWindow::ConfirmationRequested, this, &OrvMainWindow::OnConfirmationRequested);
    connect(this, &OrvMainWindow::ShowMessageRequested, this, &OrvMainWindow::OnShowMessageRequested);
    connect(this, &OrvMainWindow::UpdateConfirmationRequested, this,
            &OrvMainWindow::OnUpdateConfirmationRequested);
    connect(this, &OrvMainWindow::StartRfbDaemonRequested, this, &OrvMainWindow::OnStartRfbDaemonRequested);

    codeSettingsWidget_ = new CodeSettingsWidget(session_, nullptr);
    ui_->MainStackedWidget->insertWidget(kCodeSettingsPage, codeSettingsWidget_);

    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
    connect(session_, &AgentSession::Connected, this, &OrvMainWindow::OnUserHubConnected);
    connect(session_, &AgentSession::Lost, this, &OrvMainWindow::OnUserHubLost);

    // What the user was looking at is the first question when a session's log is read.
    connect(ui_->MainStackedWidget, &QStackedWidget::currentChanged, this,
            [](int index) { spdlog::debug("Main window page: {}", PageName(index)); });

    const QCoreApplication* application = QCoreApplication::instance();
    withoutTray_ =
        application != nullptr && application->property(tavero::orv::kRunningWithoutTrayProperty).toBool();
    if (withoutTray_) {
        spdlog::info("No system tray: showing the main window, closing it quits");
        ShowMainPage();
    }
    // A tray host may come later (at many logins it starts after the program) or go away. Followed
    // once the start-up decided on a tray (a window made without that decision keeps its policy).
    if (application != nullptr && application->property(tavero::orv::kRunningWithoutTrayProperty).isValid()) {
        trayWatch_ = new TrayAvailabilityWatch(&TrayAvailabilityWatch::SystemTrayAvailable, !withoutTray_,
                                               kTrayPollInterval, this);
        connect(trayWatch_, &TrayAvailabilityWatch::AvailabilityChanged, this,
                &OrvMainWindow::OnTrayAvailabilityChanged);
        trayWatch_->Check();
    }
    // Every receiver is connected: what the agent says from now on, its greeting included, is
    // delivered once the event loop runs, after the "NO SERVICE" default above.
    session_->Start();
    spdlog::debug("Main window built");
}

OrvMainWindow::~OrvMainWindow() {
    // First: stops the hub (joining its threads), so that nothing reaches the pages any more.
    delete session_;
    session_ = nullptr;
    spinner_->stop();
    // The chat window has no parent; it goes with the window that created it.
    delete chatMainWindow_;
    ui_.reset();
    // Its windows answer on hubs it owns; they go before the window's other children.
    delete confirmations_;
    confirmations_ = nullptr;
}

void OrvMainWindow::CreateActions() {
    openAction_ = new QAction(tr("Open"), this);
    openAction_->setObjectName(QStringLiteral("actionOpen"));
    connect(openAction_, &QAction::triggered, this, [this] { ShowMainPage(); });

    chatAction_ = new QAction(tr("Chat"), this);
    chatAction_->setObjectName(QStringLiteral("actionTrayChat"));
    connect(chatAction_, &QAction::triggered, chatMainWindow_, &QWidget::showNormal);
}

void OrvMainWindow::CreateTrayIcon() {
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("TrayMenu"));
    trayMenu_->addAction(openAction_);
    trayMenu_->addAction(chatAction_);

    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setObjectName(QStringLiteral("TrayIcon"));
    trayIcon_->setIcon(QIcon(QString::fromUtf8(kLogoPath)));
    trayIcon_->setVisible(true);
    trayIcon_->setToolTip(QGuiApplication::applicationDisplayName());
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &OrvMainWindow::OnTrayIconActived);
}

void OrvMainWindow::CreateFullExitOption() {
    fullQuitAction_ = new QAction(tr("Full Quit"), this);
    fullQuitAction_->setObjectName(QStringLiteral("actionFullQuit"));
    connect(fullQuitAction_, &QAction::triggered, this, &OrvMainWindow::OnFullQuitActionTriggered);
    ui_->menuAbout->addAction(fullQuitAction_);
    trayMenu_->addSeparator();
    trayMenu_->addAction(fullQuitAction_);
}

void OrvMainWindow::SetupMessageDispatcher() {
    // A read's loading step is ended by the page that asked (it knows which read an answer ends);
    // the values themselves pass through here.
    connect(session_, &AgentSession::OneTimePasswordRead, this, &OrvMainWindow::OneTimePasswordChanged);
    connect(session_, &AgentSession::HostUrlRead, this, &OrvMainWindow::HostUrlChanged);
    connect(session_, &AgentSession::GroupCodeRead, this, &OrvMainWindow::GroupCodeChanged);
    connect(session_, &AgentSession::MainPasswordConfiguredRead, this,
            &OrvMainWindow::MainPasswordConfigured);
    connect(session_, &AgentSession::ConfirmationRequiredRead, this,
            &OrvMainWindow::RequireConfirmationConfigured);
    connect(session_, &AgentSession::OneTimePasswordEnabledRead, this,
            &OrvMainWindow::OneTimePasswordConfigured);
    connect(session_, &AgentSession::StateChanged, this, &OrvMainWindow::StateChanged);
    connect(session_, &AgentSession::VersionChanged, this, &OrvMainWindow::VersionChanged);
    connect(session_, &AgentSession::ConfirmationRequested, this, &OrvMainWindow::ConfirmationRequested);
    connect(session_, &AgentSession::NotificationReceived, this, &OrvMainWindow::ShowMessageRequested);
    connect(session_, &AgentSession::UpdateConfirmationRequested, this,
            &OrvMainWindow::UpdateConfirmationRequested);
    connect(session_, &AgentSession::StartRfbDaemonRequested, this, &OrvMainWindow::StartRfbDaemonRequested);
}

void OrvMainWindow::RequestVersion() {
    // The version arrives later as an agent message of the same type code; the completion only
    // tells whether the read failed.
    session_->Request(tavero::orv::communication::typecode::kVersion, "{}", this,
                      [](const AgentReply& reply) {
                          if (!reply.succeeded()) {
                              spdlog::warn("Version read failed: {}", reply.errorText());
                          }
                      });
}

void OrvMainWindow::OnUserHubConnected() {
    // The agent may have been updated: ask again for what it only tells on request. Its state
    // comes by itself with the new connection.
    RequestVersion();
    if (settingsWidget_ != nullptr && settingsWidget_->isVisible()) {
        // What the user is typing stays; the other fields show the agent's values again.
        settingsWidget_->RefreshKeepingEdits();
    }
}

void OrvMainWindow::OnUserHubLost() {
    // Whatever the agent said last no longer holds: it cannot be reached.
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
    if (settingsWidget_ != nullptr) {
        settingsWidget_->OnConnectionLost();
    }
}

void OrvMainWindow::OnTrayAvailabilityChanged(bool available) {
    if (withoutTray_ == !available) {
        return;
    }
    withoutTray_ = !available;
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr) {
        // Read by the other windows when they show a notification.
        application->setProperty(tavero::orv::kRunningWithoutTrayProperty, withoutTray_);
    }
    if (available) {
        // The toolkit embeds the icon in the new host by itself.
        spdlog::info("System tray available: the icon is in the tray, closing the main window hides it");
        return;
    }
    // Nothing else could bring a hidden window back now.
    spdlog::info("System tray gone: showing the main window, closing it quits");
    if (!isVisible()) {
        ShowMainPage();
    }
}

void OrvMainWindow::ShowMainPage() {
    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
    showNormal();
    MacOsWindowService::ActivateApplication();
}

void OrvMainWindow::ActivateFromSingleInstance() {
    ShowMainPage();
}

void OrvMainWindow::on_actionAbout_triggered() {
    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
}

void OrvMainWindow::on_actionSettings_triggered() {
    ui_->MainStackedWidget->setCurrentIndex(kSettingsPage);
    settingsWidget_->RefreshConfiguration();
}

void OrvMainWindow::on_actionCodeSettings_triggered() {
    ui_->MainStackedWidget->setCurrentIndex(kCodeSettingsPage);
}

void OrvMainWindow::on_actionChat_triggered() {
    if (chatMainWindow_ == nullptr) {
        return;
    }
    spdlog::info("Chat window state: {}", chatMainWindow_->windowState().toInt());
    chatMainWindow_->showNormal();
    chatMainWindow_->raise();
}

void OrvMainWindow::OnTrayIconActived(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Context:
            trayMenu_->popup(QCursor::pos());
            break;
        case QSystemTrayIcon::Trigger:
            ShowMainPage();
            break;
        default:
            break;
    }
}

void OrvMainWindow::OnConfirmationRequested(const QString& message) {
    Confirmations().RequestSession(message);
}

void OrvMainWindow::OnUpdateConfirmationRequested() {
    Confirmations().RequestUpdate();
}

ConfirmationCoordinator& OrvMainWindow::Confirmations() {
    if (confirmations_ == nullptr) {
        confirmations_ = new ConfirmationCoordinator(port_, this, true, session_);
    }
    return *confirmations_;
}

void OrvMainWindow::OnShowMessageRequested(const QString& message) {
    notifications_->Offer(message);
}

void OrvMainWindow::ShowNotification(const QString& message) {
    const QByteArray key = message.toUtf8();
    const QString text = QCoreApplication::translate("QObject", key.constData());
    if (withoutTray_) {
        // No tray, no balloon: the window shows it, without blocking what the user is doing.
        WindowNotice::ShowIn(ui_->centralwidget, text, kTrayMessageMilliseconds);
        return;
    }
    ShowTrayMessage(QGuiApplication::applicationDisplayName(), text, QSystemTrayIcon::Information,
                    kTrayMessageMilliseconds);
}

void OrvMainWindow::ShowTrayMessage(const QString& title, const QString& text,
                                    QSystemTrayIcon::MessageIcon icon, int milliseconds) {
    if (trayIcon_ != nullptr) {
        trayIcon_->showMessage(title, text, icon, milliseconds);
    }
}

void OrvMainWindow::OnStartRfbDaemonRequested() {
    static_cast<void>(RfbDaemonService::StartLynRfbDaemon());
}

void OrvMainWindow::OnLoadingStarted() {
    spdlog::info("Start loading");
    ++loadingCounter_;
    spinner_->start();
    spinner_->raise();
}

void OrvMainWindow::OnLoadingCompleted() {
    spdlog::info("Loading completed");
    const int before = loadingCounter_--;
    if (before > 1) {
        return;
    }
    // A completion without a matching start must not leave the counter below zero.
    loadingCounter_ = 0;
    spinner_->stop();
}

void OrvMainWindow::OnFullQuitActionTriggered() {
    if (fullQuitRunning_) {
        return;
    }
    fullQuitRunning_ = true;
    session_->Request(tavero::orv::communication::typecode::kFullQuit, "{}", this,
                      [this](const AgentReply& reply) { OnFullQuitReplied(reply); });
}

void OrvMainWindow::OnFullQuitReplied(const AgentReply& reply) {
    fullQuitRunning_ = false;
    if (!reply.succeeded()) {
        spdlog::error("Error trying to exit completely: {}", reply.errorText());
        AppMessageDialog::Open(reply.failure() == RequestFailure::ConnectionLost
                                   ? QString::fromLatin1(kAgentConnectionLostKey)
                                   : QStringLiteral("ApplicationFailed"),
                               this);
        return;
    }
    const Result result = reply.result().value_or(Result{});
    if (!result.success) {
        AppMessageDialog::Open(QString::fromStdString(result.message), this);
    }
}

void OrvMainWindow::closeEvent(QCloseEvent* event) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->property(tavero::orv::kForceExitProperty).toBool()) {
        event->accept();
        return;
    }
    if (withoutTray_) {
        // Without a tray a hidden window could never be opened again: closing it ends the program.
        // exit() rather than quit(): quit() would first ask every other window to close, and any
        // of them could refuse.
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) {
            spdlog::info("Main window closed without a system tray: quitting");
            QCoreApplication::exit(0);
        }
        return;
    }
    if (event->spontaneous() && isVisible() && trayIcon_ != nullptr && trayIcon_->isVisible()) {
        hide();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void OrvMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    spdlog::debug("Main window shown on page: {}", PageName(ui_->MainStackedWidget->currentIndex()));
    MacOsWindowService::ShowInDock(true);
    MacOsWindowService::ActivateApplication();
}

void OrvMainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!isMinimized()) {
        MacOsWindowService::ShowInDock(false);
    }
}
