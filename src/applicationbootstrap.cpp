#include "applicationbootstrap.h"

#include <QApplication>

#include "Services/macosqtruntimeenvironmentservice.h"

namespace tavero::orv {

void ConfigureQtRuntimeEnvironment(char** argv) {
    services::MacOsQtRuntimeEnvironmentService::Configure(argv);
}

// Scaffolding until the UI bootstrap lands.
bool ConfigureApplicationUi(QApplication& app, const QString&, const QString& title) {
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationDisplayName(title);
    return true;
}

}  // namespace tavero::orv
