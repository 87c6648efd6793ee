#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QMetaObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "Platform/freememory.h"
#include "Services/singleinstanceguard.h"
#include "Views/orvmainwindow.h"
#include "agentport.h"
#include "applicationbootstrap.h"
#include "applicationconstants.h"
#include "applicationidentity.h"
#include "fontconfigwarmup.h"
#include "logging.h"
#include "terminationsignals.h"

namespace {

// What the start-up needed only for a while (parsed configuration, forms under construction, the
// first agent answers) has been freed by now but stays in the allocator's free lists; the program
// then idles in the tray for hours. Once the start-up work has run, free pages go back to the system.
void ReturnStartUpMemoryLater() {
    constexpr int kAfterStartUpMilliseconds = 1500;
    QTimer::singleShot(kAfterStartUpMilliseconds, [] { tavero::orv::platform::ReturnFreeMemoryToSystem(); });
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tavero::orv;

    ConfigureLogger(argv, kLoggerName, kLogFileName, kApplicationIdentifier);
    ConfigureQtRuntimeEnvironment(argv);
    // Beside the application object's start; finished before ConfigureApplicationUi, which
    // changes environment variables that the font configuration reads.
    FontConfigurationWarmUp fontConfigurationWarmUp;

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
        services::SingleInstanceGuard::KeyForCurrentUser(QString::fromUtf8(kApplicationIdentifier)));
    if (!instanceGuard->TryBecomePrimary()) {
        spdlog::info("Leaving the start to the running instance");
        instanceGuard.reset();
        SetTerminationRequestHandler(nullptr);
        app.reset();
        FinishTermination();
        return 0;
    }

    fontConfigurationWarmUp.Finish();
    const QString label = QObject::tr("ORV");
    const QString title = QString::fromUtf8(kApplicationTitle);
    if (!ConfigureApplicationUi(*app, label, title)) {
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
        QCommandLineParser parser;
        const QCommandLineOption notInstalledOption(QString::fromUtf8(kNotInstalledOption), QString());
        parser.addOption(notInstalledOption);
        parser.process(*app);

        const int port = ResolveAgentPort(qEnvironmentVariable(kLynLocalCommunicationPortEnvVar.data()));
        const bool notInstalled = parser.isSet(notInstalledOption);
        spdlog::info("Is not installed {}", notInstalled);

        OrvMainWindow window(port, notInstalled, nullptr);
        window.setWindowTitle(QCoreApplication::translate("windowTitle", "Tavero Orvian Workstation"));
        QObject::connect(instanceGuard.get(), &services::SingleInstanceGuard::ActivationRequested, &window,
                         &OrvMainWindow::ActivateFromSingleInstance);
        // The agent may come up after the program (at login it often does): the tray icon shows
        // at once with NO SERVICE and the hubs keep trying in the background.
        ReturnStartUpMemoryLater();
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
