#include "programstart.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <string>
#include <vector>

#include "Services/singleinstanceguard.h"
#include "applicationbootstrap.h"
#include "applicationidentity.h"
#include "logging.h"
#include "terminationsignals.h"

namespace tavero::orv {

namespace {

// Every way out lets go of the guard and the handler before the application object; the log
// (FinishTermination) goes last of all.
void ReleaseApplication(std::unique_ptr<services::SingleInstanceGuard>& instanceGuard,
                        std::unique_ptr<QApplication>& app) {
    instanceGuard.reset();
    SetTerminationRequestHandler(nullptr);
    app.reset();
}

}  // namespace

int RunProgram(int argc, char* argv[], const ProgramDescription& description, const ProgramSteps& steps) {
    ConfigureLogger(argv, description.loggerName, description.logFileName, description.identifier);
    ConfigureQtRuntimeEnvironment(argv);
    if (steps.beforeApplication) {
        steps.beforeApplication();
    }

    auto app = std::make_unique<QApplication>(argc, argv);
    ConfigureApplicationVersion();
    // A termination signal ends the event loop (and any nested one) so windows and their
    // connections are torn down in order; the exit status is 128 + the signal number.
    SetTerminationRequestHandler([application = app.get()](int signalNumber) {
        QMetaObject::invokeMethod(
            application, [signalNumber] { QCoreApplication::exit(128 + signalNumber); },
            Qt::QueuedConnection);
    });

    // One instance per user: a later start asks the running one to come forward and ends.
    auto instanceGuard = std::make_unique<services::SingleInstanceGuard>(
        services::SingleInstanceGuard::KeyForCurrentUser(QString::fromUtf8(description.identifier)));
    if (!instanceGuard->TryBecomePrimary()) {
        spdlog::info("Leaving the start to the running instance");
        ReleaseApplication(instanceGuard, app);
        FinishTermination();
        return 0;
    }

    if (steps.beforeUi) {
        steps.beforeUi();
    }
    if (!ConfigureApplicationUi(*app, description.label, QString::fromUtf8(description.title))) {
        ReleaseApplication(instanceGuard, app);
        FinishTermination();
        return 1;
    }

    const std::vector<std::string> arguments(argv, argv + argc);
    spdlog::info("All arguments: [{}]", fmt::join(arguments, ", "));

    int exitCode = 0;
    {
        // The agent may come up after the program (at login it often does): the window comes at
        // once with NO SERVICE and its hubs keep trying in the background.
        const std::unique_ptr<QWidget> window = steps.buildWindow(*app, *instanceGuard);
        exitCode = QApplication::exec();
    }
    ReleaseApplication(instanceGuard, app);
    if (const int signalNumber = ReceivedTerminationSignal(); signalNumber != 0) {
        exitCode = 128 + signalNumber;
    }
    FinishTermination();
    return exitCode;
}

}  // namespace tavero::orv
