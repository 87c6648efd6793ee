#include "applicationbootstrap.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include "Services/macospermissionsservice.h"
#include "Services/macosqtruntimeenvironmentservice.h"
#include "applicationconstants.h"
#include "translationselection.h"

namespace tavero::orv {

namespace {

const char* const kRegularFontPath = ":/Resources/Fonts/Lederman-Regular.ttf";
const char* const kMediumFontPath = ":/Resources/Fonts/Lederman-Medium.ttf";
const char* const kStyleSheetPath = ":/Resources/Stylesheets/global-styles.qss";

// The program lives in the tray; without one the user decides whether to go on at all.
bool ConfirmStartWithoutTray(const QString& label) {
    const QMessageBox::StandardButton choice =
        QMessageBox::critical(nullptr, label, QObject::tr("I couldn't detect any system tray on this system"),
                              QMessageBox::Close | QMessageBox::Ignore, QMessageBox::NoButton);
    return choice != QMessageBox::Close;
}

// Plug-ins ship inside the bundle next to the executable's folder; the toolkit must not pick up
// whatever a Qt installation on the machine offers.
void UseBundledPlugins(const QString& appDir) {
    // Joined as text: a QDir built on the plug-in folder would clean the "..".
    const QString pluginFolder = QDir(appDir).absoluteFilePath(QStringLiteral("../PlugIns"));
    const QString platformFolder = pluginFolder + QStringLiteral("/platforms");
    QCoreApplication::setLibraryPaths({pluginFolder});
    qputenv("QT_PLUGIN_PATH", pluginFolder.toUtf8());
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", platformFolder.toUtf8());
}

void InstallFonts() {
    const int regularId = QFontDatabase::addApplicationFont(QString::fromLatin1(kRegularFontPath));
    // The medium cut is only registered: the style sheet asks for it by family name.
    QFontDatabase::addApplicationFont(QString::fromLatin1(kMediumFontPath));
    const QStringList families = QFontDatabase::applicationFontFamilies(regularId);
    if (!families.isEmpty()) {
        QApplication::setFont(QFont(families.first()));
    }
}

void InstallStyleSheet(QApplication& app) {
    QFile file(QString::fromLatin1(kStyleSheetPath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    app.setStyleSheet(QString::fromLatin1(file.readAll()));
    file.close();
}

}  // namespace

ApplicationUiEnvironment SystemApplicationUiEnvironment() {
    const QLocale locale = QLocale::system();
    return {
        [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        QCoreApplication::applicationDirPath(),
        locale.uiLanguages(),
        locale,
        kUsesBundledPlugins,
    };
}

void ConfigureQtRuntimeEnvironment(char** argv) {
    services::MacOsQtRuntimeEnvironmentService::Configure(argv);
}

bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title) {
    return ConfigureApplicationUi(app, label, title, SystemApplicationUiEnvironment());
}

bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title,
                            const ApplicationUiEnvironment& environment) {
    const bool trayAvailable = environment.isSystemTrayAvailable();
    if (!trayAvailable && !ConfirmStartWithoutTray(label)) {
        return false;
    }
    // The main window reads this: without a tray nothing could ever open it later.
    app.setProperty(kRunningWithoutTrayProperty, !trayAvailable);

    app.setQuitOnLastWindowClosed(false);
    if (environment.usesBundledPlugins) {
        UseBundledPlugins(environment.appDir);
    }
    InstallTranslation(app, environment.appDir, environment.uiLanguages, environment.systemLocale);
    QApplication::setApplicationDisplayName(title);
    services::MacOsPermissionsService::ConfigureApplication(app, title);
    InstallFonts();
    InstallStyleSheet(app);
    return true;
}

}  // namespace tavero::orv
