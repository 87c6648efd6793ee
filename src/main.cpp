#include <spdlog/spdlog.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QTimer>
#include <memory>
#include <optional>

#include "Platform/freememory.h"
#include "Services/singleinstanceguard.h"
#include "Views/orvmainwindow.h"
#include "agentport.h"
#include "applicationconstants.h"
#include "fontconfigwarmup.h"
#include "programstart.h"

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

    // Beside the application object's start; finished before ConfigureApplicationUi, which
    // changes environment variables that the font configuration reads.
    std::optional<FontConfigurationWarmUp> fontConfigurationWarmUp;
    ProgramSteps steps;
    steps.beforeApplication = [&fontConfigurationWarmUp] { fontConfigurationWarmUp.emplace(); };
    steps.beforeUi = [&fontConfigurationWarmUp] { fontConfigurationWarmUp->Finish(); };
    steps.buildWindow = [](QApplication& application, services::SingleInstanceGuard& guard) {
        QCommandLineParser parser;
        const QCommandLineOption notInstalledOption(QString::fromUtf8(kNotInstalledOption), QString());
        parser.addOption(notInstalledOption);
        parser.process(application);

        const int port = ResolveAgentPort(qEnvironmentVariable(kLynLocalCommunicationPortEnvVar.data()));
        const bool notInstalled = parser.isSet(notInstalledOption);
        spdlog::info("Is not installed {}", notInstalled);

        auto window = std::make_unique<OrvMainWindow>(port, notInstalled, nullptr);
        window->setWindowTitle(QCoreApplication::translate("windowTitle", "Tavero Orvian Workstation"));
        QObject::connect(&guard, &services::SingleInstanceGuard::ActivationRequested, window.get(),
                         &OrvMainWindow::ActivateFromSingleInstance);
        // The tray icon shows at once; the window itself waits hidden until it is opened.
        ReturnStartUpMemoryLater();
        return std::unique_ptr<QWidget>(std::move(window));
    };
    return RunProgram(argc, argv,
                      ProgramDescription{kLoggerName, kLogFileName, kApplicationIdentifier, kApplicationTitle,
                                         QObject::tr("ORV")},
                      steps);
}
