#include "Views/lynmainwindow.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <memory>
#include <utility>

#include "Communication/typecodes.h"
#include "Views/mainwindowagent.h"
#include "applicationconstants.h"
#include "ui_lynmainwindow.h"

LynMainWindow::LynMainWindow(int port, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::LynMainWindow>()) {
    ui_->setupUi(this);

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    // The hub connects in the background once started: nothing here waits for the agent. This
    // variant answers only the catalogue's remote-control subset; the settings values are logged
    // as unhandled. Its question windows keep their own titles and have no title bar, and while
    // the tray icon shows, the user cannot close this window through its close button.
    MainWindowAgent::Behaviour behaviour;
    behaviour.routing = tavero::orv::communication::Routing::RemoteControl;
    behaviour.questionsWithTitleBar = false;
    behaviour.closeInTray = MainWindowAgent::CloseInTray::Ignore;
    agent_ = new MainWindowAgent(this, ui_->centralwidget, port, std::move(behaviour));

    trayIcon_ = agent_->CreateTrayIcon();
    trayIcon_->setVisible(true);

    agent_->AddAboutPage(ui_->MainStackedWidget, QString::fromUtf8(tavero::orv::kLynApplicationTitle));
    ui_->MainStackedWidget->setCurrentIndex(MainWindowAgent::kAboutPage);
    agent_->FollowInHeader(ui_->MainHeaderWidget);
    // Every receiver is connected: the agent's greeting is delivered after the default above.
    agent_->Start();
}

LynMainWindow::~LynMainWindow() {
    // First: stops the hub, so that nothing reaches this window any more, and the question windows.
    delete agent_;
    agent_ = nullptr;
    ui_.reset();
}

tavero::orv::services::AgentSession* LynMainWindow::UserSession() const {
    return agent_ != nullptr ? agent_->Session() : nullptr;
}

void LynMainWindow::closeEvent(QCloseEvent* event) {
    if (agent_ == nullptr || !agent_->DecideClose(event)) {
        QMainWindow::closeEvent(event);
    }
}
