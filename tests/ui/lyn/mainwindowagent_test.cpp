// What closing a main window does, as both programs configure their MainWindowAgent: the table of
// the policy the two windows share, on a bare window whose session is never started. (A close that
// quits the program without a tray is the support workstation window's own test.)
#include "Views/mainwindowagent.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QVariant>
#include <memory>
#include <ostream>

#include "applicationconstants.h"

namespace {

enum class Program { Workstation, RemoteControl };

struct ClosePolicyCase {
    const char* name;
    Program program;
    bool spontaneous;  // the close button or the desktop, not the program itself
    bool iconShown;
    bool windowShown;
    bool forcedExit;  // a restart asked for
    bool withoutTray;
    bool decided;     // DecideClose took the event
    bool accepted;    // only when decided
    bool stillShown;  // the window after the policy
};

void PrintTo(const ClosePolicyCase& c, std::ostream* out) {
    *out << c.name;
}

MainWindowAgent::Behaviour BehaviourOf(Program program) {
    MainWindowAgent::Behaviour behaviour;
    if (program == Program::Workstation) {
        behaviour.closeInTray = MainWindowAgent::CloseInTray::Hide;
        behaviour.quitsWithoutTray = true;
    } else {
        behaviour.routing = tavero::orv::communication::Routing::RemoteControl;
        behaviour.questionsWithTitleBar = false;
        behaviour.closeInTray = MainWindowAgent::CloseInTray::Ignore;
    }
    return behaviour;
}

class ClosePolicyTest : public testing::TestWithParam<ClosePolicyCase> {
protected:
    void TearDown() override {
        qApp->setProperty(tavero::orv::kForceExitProperty, QVariant());
        qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, QVariant());
    }
};

TEST_P(ClosePolicyTest, DecidesAsTheTableSays) {
    const ClosePolicyCase& c = GetParam();
    QMainWindow window;
    // The port is never dialled: the session is not started.
    auto* agent =
        new MainWindowAgent(&window, &window, tavero::orv::kDefaultAgentPort, BehaviourOf(c.program));
    QSystemTrayIcon* icon = agent->CreateTrayIcon();
    icon->setVisible(c.iconShown);
    window.setVisible(c.windowShown);
    if (c.forcedExit) {
        qApp->setProperty(tavero::orv::kForceExitProperty, true);
    }
    qApp->setProperty(tavero::orv::kRunningWithoutTrayProperty, c.withoutTray);

    QCloseEvent event;
    if (c.spontaneous) {
        QSpontaneKeyEvent::setSpontaneous(&event);
    }
    // Neither answer yet: the policy must say which one it is.
    event.setAccepted(!c.accepted);
    EXPECT_EQ(agent->DecideClose(&event), c.decided);
    if (c.decided) {
        EXPECT_EQ(event.isAccepted(), c.accepted);
    }
    EXPECT_EQ(window.isVisible(), c.stillShown);
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, ClosePolicyTest,
    testing::Values(
        // name, program, spontaneous, icon, shown, forced, without tray -> decided, accepted, shown
        ClosePolicyCase{"WorkstationHidesInTheTray", Program::Workstation, true, true, true, false, false,
                        true, false, false},
        ClosePolicyCase{"RemoteControlRefuses", Program::RemoteControl, true, true, true, false, false, true,
                        false, true},
        ClosePolicyCase{"RemoteControlRefusesEvenWithoutATray", Program::RemoteControl, true, true, true,
                        false, true, true, false, true},
        ClosePolicyCase{"WorkstationRestartCloses", Program::Workstation, true, true, true, true, false, true,
                        true, true},
        ClosePolicyCase{"RemoteControlRestartCloses", Program::RemoteControl, true, true, true, true, false,
                        true, true, true},
        ClosePolicyCase{"RestartClosesEvenWithoutATray", Program::Workstation, true, true, true, true, true,
                        true, true, true},
        ClosePolicyCase{"WorkstationOwnCloseIsTheWindows", Program::Workstation, false, true, true, false,
                        false, false, false, true},
        ClosePolicyCase{"RemoteControlOwnCloseIsTheWindows", Program::RemoteControl, false, true, true, false,
                        false, false, false, true},
        ClosePolicyCase{"WorkstationWithoutIconIsTheWindows", Program::Workstation, true, false, true, false,
                        false, false, false, true},
        ClosePolicyCase{"RemoteControlWithoutIconIsTheWindows", Program::RemoteControl, true, false, true,
                        false, false, false, false, true},
        ClosePolicyCase{"HiddenWindowIsTheWindows", Program::Workstation, true, true, false, false, false,
                        false, false, false}),
    [](const testing::TestParamInfo<ClosePolicyCase>& info) { return std::string(info.param.name); });

}  // namespace
