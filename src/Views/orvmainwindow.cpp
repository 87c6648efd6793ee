#include "Views/orvmainwindow.h"

#include <spdlog/spdlog.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QIcon>
#include <QMenu>
#include <QShowEvent>
#include <QStackedWidget>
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
#include "Entities/result.h"
#include "Services/macoswindowservice.h"
#include "Services/rfbdaemonservice.h"
#include "Services/statestore.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/agentconnectionwatch.h"
#include "Views/agentmessagedispatch.h"
#include "Views/appmessagedialog.h"
#include "Views/codesettingswidget.h"
#include "Views/confirmationcoordinator.h"
#include "Views/headerwidget.h"
#include "Views/mainwidget.h"
#include "Views/settingswidget.h"
#include "Views/waitingspinnerwidget.h"
#include "applicationconstants.h"
#include "ui_orvmainwindow.h"

using tavero::orv::communication::ConnectionsStore;
using tavero::orv::communication::CurrentAgentTimeouts;
using tavero::orv::communication::GenericResponse;
using tavero::orv::communication::HubType;
using tavero::orv::communication::kProcessRequestTarget;
using tavero::orv::communication::MakeEnvelope;
using tavero::orv::entities::Result;
using tavero::orv::services::MacOsWindowService;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::services::StateStore;

namespace {

// Type codes of the "user" hub.
constexpr int kOneTimePasswordCode = 1200;
constexpr int kOneTimePasswordEnabledCode = 1202;
constexpr int kHostUrlCode = 1205;
constexpr int kMainPasswordConfiguredCode = 1206;
constexpr int kRequiresConfirmationCode = 1207;
constexpr int kOneTimePasswordConfiguredCode = 1209;
constexpr int kGroupCodeCode = 1300;
constexpr int kFullQuitCode = 1500;

constexpr const char* kLogoPath = ":/Resources/Images/ico_lynLogo.scale-100.png";
constexpr const char* kAppName = "Tavero Orvian Workstation";
constexpr int kTrayMessageMilliseconds = 10000;

constexpr int kAboutPage = 0;
constexpr int kSettingsPage = 1;
constexpr int kCodeSettingsPage = 2;

// Boolean values travel as text; only "true" in any letter case counts as true.
bool Flag(const GenericResponse& response) {
    return agentmessage::Text(response).toLower() == QStringLiteral("true");
}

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

    spinner_ = new WaitingSpinnerWidget(ui_->centralwidget, true, true);

    const auto timeouts = CurrentAgentTimeouts();
    if (!ConnectionsStore::Instance().Start({HubType::User}, tavero::orv::kAgentHost,
                                            static_cast<std::uint16_t>(port_),
                                            timeouts.connectionWindowSeconds)) {
        FailStart();
        return;
    }

    // Its hub opens here, before the tray icon; its hidden form waits until it is needed.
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

    manager_ = ConnectionsStore::Instance().GetHubConnection(HubType::User);

    connect(this, &OrvMainWindow::VersionChanged, aboutPage, &MainWidget::OnVersionChanged);
    connect(this, &OrvMainWindow::LoadingCompleted, this, &OrvMainWindow::OnLoadingCompleted);

    SetupMessageDispatcher();
    // The handler goes onto every manager of the hub, the reconnected ones included.
    userHubKeeper_ = WatchAgentConnection(
        this, HubType::User, port_, manager_,
        [this](const nlohmann::json& message) { HandleUnhandledMessage(message); },
        [this] { OnUserHubLost(); }, [this] { OnUserHubRestored(); });

    RequestVersion();

    settingsWidget_ = new SettingsWidget(manager_, this);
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

    codeSettingsWidget_ = new CodeSettingsWidget(manager_, nullptr);
    ui_->MainStackedWidget->insertWidget(kCodeSettingsPage, codeSettingsWidget_);

    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));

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
    // Agent messages that arrive before this point find no receivers and are lost.
    spdlog::debug("Main window built");
}

OrvMainWindow::~OrvMainWindow() {
    // First: ends a reconnect in progress and stops the hub's newest manager, so that neither its
    // reader nor the keeper reaches this window any more.
    userHubKeeper_.reset();
    if (manager_) {
        // Joins the reader thread, so no handler runs on this window from here on.
        manager_->Stop();
        manager_->SetUnhandledMessage(nullptr);
    }
    spinner_->stop();
    // The chat window has no parent; it goes with the window that created it.
    delete chatMainWindow_;
    ui_.reset();
    // Its windows answer on hubs it owns; they go before the window's other children.
    delete confirmations_;
    confirmations_ = nullptr;
    dispatcher_.clear();
    manager_.reset();
}

void OrvMainWindow::FailStart() {
    startFailed_ = true;
    spdlog::error("Fatal error starting agent communication");
    AppMessageDialog::ShowMessage(QStringLiteral("ApplicationFailed"), nullptr);
    if (parentWidget() != nullptr) {
        parentWidget()->close();
    } else {
        close();
    }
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
    // A read value goes to the Settings page before its loading step ends: the page then knows
    // whether it had already ended that step at the read's time-out (see OnLoadingCompleted).
    dispatcher_[kOneTimePasswordCode] = [this](const GenericResponse& response) {
        Q_EMIT OneTimePasswordChanged(agentmessage::Text(response));
        Q_EMIT LoadingCompleted();
    };
    dispatcher_[kHostUrlCode] = [this](const GenericResponse& response) {
        Q_EMIT HostUrlChanged(agentmessage::Text(response));
        Q_EMIT LoadingCompleted();
    };
    dispatcher_[kGroupCodeCode] = [this](const GenericResponse& response) {
        Q_EMIT GroupCodeChanged(agentmessage::Text(response));
        Q_EMIT LoadingCompleted();
    };
    dispatcher_[kMainPasswordConfiguredCode] = [this](const GenericResponse& response) {
        Q_EMIT MainPasswordConfigured(Flag(response));
        Q_EMIT LoadingCompleted();
    };
    dispatcher_[kRequiresConfirmationCode] = [this](const GenericResponse& response) {
        Q_EMIT RequireConfirmationConfigured(Flag(response));
        Q_EMIT LoadingCompleted();
    };
    dispatcher_[kOneTimePasswordConfiguredCode] = [this](const GenericResponse& response) {
        Q_EMIT OneTimePasswordConfigured(Flag(response));
        Q_EMIT LoadingCompleted();
    };
    dispatcher_[kOneTimePasswordEnabledCode] = [this](const GenericResponse&) { Q_EMIT LoadingCompleted(); };
    agentmessage::AddCommonHandlers(dispatcher_, this);
}

void OrvMainWindow::HandleUnhandledMessage(const nlohmann::json& message) {
    agentmessage::Dispatch(dispatcher_, message);
}

void OrvMainWindow::RequestVersion() {
    // The version arrives later as an agent message of the same type code; the answer is not read.
    static_cast<void>(manager_->SendRequestWithResult(MakeEnvelope(agentmessage::kVersionCode),
                                                      kProcessRequestTarget,
                                                      CurrentAgentTimeouts().requestSeconds));
}

void OrvMainWindow::OnUserHubLost() {
    // Whatever the agent said last no longer holds: it cannot be reached.
    ui_->MainHeaderWidget->SetDefaultState(StateStore().GetState(-1));
    if (settingsWidget_ != nullptr) {
        settingsWidget_->OnConnectionLost();
    }
}

void OrvMainWindow::OnUserHubRestored() {
    const auto fresh = userHubKeeper_->Current();
    if (!fresh || fresh == manager_ || settingsWidget_ == nullptr || codeSettingsWidget_ == nullptr) {
        return;
    }
    manager_ = fresh;
    ConnectionsStore::Instance().Replace(HubType::User, fresh);
    settingsWidget_->SetRequestManager(fresh);
    codeSettingsWidget_->SetRequestManager(fresh);
    // The agent may have been updated: ask again for what it only tells on request. Its state
    // comes by itself with the new connection.
    RequestVersion();
    if (settingsWidget_->isVisible()) {
        settingsWidget_->RefreshConfiguration();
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

void OrvMainWindow::OnWindowNormalShowed() {
    ShowMainPage();
}

void OrvMainWindow::on_actionAbout_triggered() {
    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
}

void OrvMainWindow::on_actionSettings_triggered() {
    ui_->MainStackedWidget->setCurrentIndex(kSettingsPage);
    // Absent after a failed start; the form's actions exist all the same.
    if (settingsWidget_ != nullptr) {
        settingsWidget_->RefreshConfiguration();
    }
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
        confirmations_ = new ConfirmationCoordinator(port_, this, true);
    }
    return *confirmations_;
}

void OrvMainWindow::OnShowMessageRequested(const QString& message) {
    const QByteArray key = message.toUtf8();
    ShowTrayMessage(QGuiApplication::applicationDisplayName(),
                    QCoreApplication::translate("QObject", key.constData()), QSystemTrayIcon::Information,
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
    // The page that announced the step blocks this thread on its request next: paint the spinner first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void OrvMainWindow::OnLoadingCompleted() {
    // The value of an agent message was handed to the Settings page just before; when the page had
    // ended that read's step at its time-out, this late answer must not end another step early.
    if (sender() == this && settingsWidget_ != nullptr && settingsWidget_->ConsumeLateReadAnswer()) {
        return;
    }
    spdlog::info("Loading completed");
    const int before = loadingCounter_--;
    if (before > 1) {
        return;
    }
    // A completion without a matching start (an agent message after the page ended its own step)
    // must not leave the counter below zero.
    loadingCounter_ = 0;
    spinner_->stop();
}

void OrvMainWindow::OnFullQuitActionTriggered() {
    try {
        auto answer = manager_->SendRequestWithResult(MakeEnvelope(kFullQuitCode), kProcessRequestTarget,
                                                      CurrentAgentTimeouts().requestSeconds);
        const Result result = Result::FromAnswer(answer.get());
        if (!result.success) {
            AppMessageDialog::ShowMessage(QString::fromStdString(result.message), this);
        }
    } catch (const std::exception& error) {
        spdlog::error("Error trying to exit completely: {}", error.what());
        AppMessageDialog::ShowMessage(AgentFailureKey(error, QStringLiteral("ApplicationFailed")), nullptr);
    }
}

void OrvMainWindow::closeEvent(QCloseEvent* event) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->property("forceExitForRestart").toBool()) {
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
