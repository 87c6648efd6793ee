// Entry of the remote-control variant ("Tavero Lynfield Workstation"): the same start-up as the
// support workstation, but its main window is LynMainWindow, shown at once because its tray icon
// offers no way to open it.
#include <QApplication>
#include <memory>

#include "Services/macoswindowservice.h"
#include "Services/singleinstanceguard.h"
#include "Views/lynmainwindow.h"
#include "agentport.h"
#include "applicationconstants.h"
#include "programstart.h"

int main(int argc, char* argv[]) {
    using namespace tavero::orv;

    ProgramSteps steps;
    steps.buildWindow = [](QApplication&, services::SingleInstanceGuard& guard) {
        const int port = ResolveAgentPort(qEnvironmentVariable(kLynLocalCommunicationPortEnvVar.data()));
        auto window = std::make_unique<LynMainWindow>(port, nullptr);
        LynMainWindow* shown = window.get();
        QObject::connect(&guard, &services::SingleInstanceGuard::ActivationRequested, shown, [shown] {
            shown->showNormal();
            shown->raise();
            services::MacOsWindowService::ActivateApplication();
        });
        shown->show();
        return std::unique_ptr<QWidget>(std::move(window));
    };
    return RunProgram(argc, argv,
                      ProgramDescription{kLynLoggerName, kLynLogFileName, kLynApplicationIdentifier,
                                         kLynApplicationTitle, QString::fromUtf8(kLynApplicationTitle)},
                      steps);
}
