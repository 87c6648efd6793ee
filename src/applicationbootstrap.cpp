#include "applicationbootstrap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <algorithm>

#include <spdlog/spdlog.h>

#include "Services/macosqtruntimeenvironmentservice.h"
#include "Views/macospermissionsservice.h"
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

// A tray host that starts a moment after the program (as at many logins) is waited for. Before the
// event loop runs; no window exists yet.
bool WaitForSystemTray(const ApplicationUiEnvironment& environment) {
    if (environment.isSystemTrayAvailable()) {
        return true;
    }
    const auto bound = environment.trayWait.count();
    if (bound <= 0) {
        return false;
    }
    spdlog::info("No system tray yet: waiting up to {} ms for one", bound);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < bound) {
        QThread::msleep(static_cast<unsigned long>(
            std::min<qint64>(kTrayWaitPollInterval.count(), std::max<qint64>(1, bound - elapsed.elapsed()))));
        if (environment.isSystemTrayAvailable()) {
            spdlog::info("System tray found after {} ms", elapsed.elapsed());
            return true;
        }
    }
    spdlog::warn("No system tray after {} ms", bound);
    return false;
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
    const QString platform = QGuiApplication::platformName();
    // Platforms that draw into memory never get a tray: waiting for one would only delay the box.
    const bool trayCanAppear = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    return {
        [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        QCoreApplication::applicationDirPath(),
        locale.uiLanguages(),
        locale,
        kUsesBundledPlugins,
        trayCanAppear ? kTrayWaitAtStart : std::chrono::milliseconds(0),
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
    const bool trayAvailable = WaitForSystemTray(environment);
    if (!trayAvailable && !ConfirmStartWithoutTray(label)) {
        return false;
    }
    // The main window reads this and follows later changes: without a tray nothing could open a
    // hidden window.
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
