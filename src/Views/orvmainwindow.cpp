#include "Views/orvmainwindow.h"

#include <spdlog/spdlog.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHideEvent>
#include <QMenu>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVariant>
#include <string>
#include <utility>

#include "Communication/requesterror.h"
#include "Communication/typecodes.h"
#include "Entities/result.h"
#include "Services/agentsession.h"
#include "Services/macoswindowservice.h"
#include "Views/Chat/chatmainwindow.h"
#include "Views/agentconnectionwatch.h"
#include "Views/appmessagedialog.h"
#include "Views/codesettingswidget.h"
#include "Views/mainwindowagent.h"
#include "Views/settingswidget.h"
#include "Views/trayavailabilitywatch.h"
#include "Views/waitingspinnerwidget.h"
#include "applicationconstants.h"
#include "ui_orvmainwindow.h"

using tavero::orv::communication::RequestFailure;
using tavero::orv::entities::Result;
using tavero::orv::services::AgentReply;
using tavero::orv::services::MacOsWindowService;

namespace {

// While there is no tray, how often the window asks whether one came.
constexpr std::chrono::milliseconds kTrayPollInterval{1000};

constexpr int kAboutPage = MainWindowAgent::kAboutPage;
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

    // The hub connects in the background once started: nothing here waits for the agent.
    MainWindowAgent::Behaviour behaviour;
    behaviour.closeInTray = MainWindowAgent::CloseInTray::Hide;
    behaviour.quitsWithoutTray = true;
    behaviour.runsWithoutTray = [this] { return withoutTray_; };
    behaviour.showBalloon = [this](const QString& title, const QString& text,
                                   QSystemTrayIcon::MessageIcon icon,
                                   int milliseconds) { ShowTrayMessage(title, text, icon, milliseconds); };
    agent_ = new MainWindowAgent(this, ui_->centralwidget, port_, std::move(behaviour));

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

    agent_->AddAboutPage(ui_->MainStackedWidget, QString::fromUtf8(tavero::orv::kApplicationTitle));

    settingsWidget_ = new SettingsWidget(agent_->Session(), this);
    ui_->MainStackedWidget->insertWidget(kSettingsPage, settingsWidget_);
    connect(settingsWidget_, &SettingsWidget::LoadingStarted, this, &OrvMainWindow::OnLoadingStarted);
    connect(settingsWidget_, &SettingsWidget::LoadingCompleted, this, &OrvMainWindow::OnLoadingCompleted);

    codeSettingsWidget_ = new CodeSettingsWidget(agent_->Session(), nullptr);
    ui_->MainStackedWidget->insertWidget(kCodeSettingsPage, codeSettingsWidget_);

    ui_->MainStackedWidget->setCurrentIndex(kAboutPage);
    agent_->FollowInHeader(ui_->MainHeaderWidget);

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
    agent_->Start();
    spdlog::debug("Main window built");
}

OrvMainWindow::~OrvMainWindow() {
    // First: stops the hub (joining its threads), so that nothing reaches the pages any more, and
    // the question windows, which answer on hubs of their own.
    delete agent_;
    agent_ = nullptr;
    spinner_->stop();
    // The chat window has no parent; it goes with the window that created it.
    delete chatMainWindow_;
    ui_.reset();
}

tavero::orv::services::AgentSession* OrvMainWindow::UserSession() const {
    return agent_ != nullptr ? agent_->Session() : nullptr;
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

    trayIcon_ = agent_->CreateTrayIcon();
    trayIcon_->setVisible(true);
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

void OrvMainWindow::ShowTrayMessage(const QString& title, const QString& text,
                                    QSystemTrayIcon::MessageIcon icon, int milliseconds) {
    if (trayIcon_ != nullptr) {
        trayIcon_->showMessage(title, text, icon, milliseconds);
    }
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
    agent_->Session()->Request(tavero::orv::communication::typecode::kFullQuit, "{}", this,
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
    // Without a tray, closing ends the program; with one, the user's close hides the window.
    if (agent_ == nullptr || !agent_->DecideClose(event)) {
        QMainWindow::closeEvent(event);
    }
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
