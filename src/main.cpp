#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <memory>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <string>
#include <vector>

#include "Views/orvmainwindow.h"
#include "agentport.h"
#include "applicationbootstrap.h"
#include "applicationconstants.h"
#include "logging.h"

int main(int argc, char* argv[]) {
    using namespace tavero::orv;

    ConfigureLogger(argv, kLoggerName, kLogFileName, kApplicationIdentifier);
    ConfigureQtRuntimeEnvironment(argv);

    auto app = std::make_unique<QApplication>(argc, argv);
    const QString label = QObject::tr("ORV");
    const QString title = QString::fromUtf8(kApplicationTitle);
    if (!ConfigureApplicationUi(*app, label, title)) {
        app.reset();
        return 1;
    }

    std::vector<std::string> arguments(argv, argv + argc);
    spdlog::info("All arguments: [{}]", fmt::join(arguments, ", "));

    QCommandLineParser parser;
    const QCommandLineOption notInstalledOption(QString::fromUtf8(kNotInstalledOption), QString());
    parser.addOption(notInstalledOption);
    parser.process(*app);

    const int port = ResolveAgentPort(qEnvironmentVariable(kLynLocalCommunicationPortEnvVar.data()));
    const bool notInstalled = parser.isSet(notInstalledOption);
    spdlog::info("Is not installed {}", notInstalled);

    int exitCode = 0;
    {
        OrvMainWindow window(port, notInstalled, nullptr);
        window.setWindowTitle(QCoreApplication::translate("windowTitle", "Tavero Orvian Workstation"));
        exitCode = QApplication::exec();
    }
    return exitCode;
}
