// Entry of the remote-control variant ("Tavero Lynfield Workstation"): the same start-up as the
// support workstation, but its main window is LynMainWindow, shown at once because its tray icon
// offers no way to open it.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QMetaObject>
#include <memory>
#include <string>
#include <vector>

#include "Services/macoswindowservice.h"
#include "Services/singleinstanceguard.h"
#include "Views/lynmainwindow.h"
#include "agentport.h"
#include "applicationbootstrap.h"
#include "applicationconstants.h"
#include "applicationidentity.h"
#include "logging.h"
#include "terminationsignals.h"

namespace {

constexpr const char* kLynLoggerName = "lyn-workstation";
constexpr const char* kLynLogFileName = "tavero-lyn-workstations-ui.log";
constexpr const char* kLynApplicationIdentifier = "com.tavero.lyn.workstation";
constexpr const char* kLynApplicationTitle = "Tavero Lynfield Workstation";

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tavero::orv;

    ConfigureLogger(argv, kLynLoggerName, kLynLogFileName, kLynApplicationIdentifier);
    ConfigureQtRuntimeEnvironment(argv);

    auto app = std::make_unique<QApplication>(argc, argv);
    ConfigureApplicationVersion();
    SetTerminationRequestHandler([application = app.get()](int signalNumber) {
        QMetaObject::invokeMethod(
            application, [signalNumber] { QCoreApplication::exit(128 + signalNumber); },
            Qt::QueuedConnection);
    });

    // One instance per user: a later start asks the running one to come forward and ends.
    auto instanceGuard = std::make_unique<services::SingleInstanceGuard>(
        services::SingleInstanceGuard::KeyForCurrentUser(QString::fromUtf8(kLynApplicationIdentifier)));
    if (!instanceGuard->TryBecomePrimary()) {
        spdlog::info("Leaving the start to the running instance");
        instanceGuard.reset();
        SetTerminationRequestHandler(nullptr);
        app.reset();
        FinishTermination();
        return 0;
    }

    const QString title = QString::fromUtf8(kLynApplicationTitle);
    if (!ConfigureApplicationUi(*app, title, title)) {
        instanceGuard.reset();
        SetTerminationRequestHandler(nullptr);
        app.reset();
        FinishTermination();
        return 1;
    }

    const std::vector<std::string> arguments(argv, argv + argc);
    spdlog::info("All arguments: [{}]", fmt::join(arguments, ", "));

    int exitCode = 0;
    {
        const int port = ResolveAgentPort(qEnvironmentVariable(kLynLocalCommunicationPortEnvVar.data()));
        // The agent may come up after the program (at login it often does): the window shows at
        // once with NO SERVICE and its hub keeps trying in the background.
        LynMainWindow window(port, nullptr);
        QObject::connect(instanceGuard.get(), &services::SingleInstanceGuard::ActivationRequested, &window,
                         [&window] {
                             window.showNormal();
                             window.raise();
                             services::MacOsWindowService::ActivateApplication();
                         });
        window.show();
        exitCode = QApplication::exec();
    }
    instanceGuard.reset();
    SetTerminationRequestHandler(nullptr);
    app.reset();
    if (const int signalNumber = ReceivedTerminationSignal(); signalNumber != 0) {
        exitCode = 128 + signalNumber;
    }
    FinishTermination();
    return exitCode;
}
