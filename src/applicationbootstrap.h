#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <functional>

class QApplication;

namespace tavero::orv {

#ifdef Q_OS_MACOS
inline constexpr bool kUsesBundledPlugins = true;
#else
// Elsewhere the program is installed beside the system's toolkit, whose own plug-in folders must
// stay in the search path (an "appDir/../PlugIns" there would hide the platform theme, image
// formats and input methods that are loaded after start-up).
inline constexpr bool kUsesBundledPlugins = false;
#endif

// At many logins the tray host starts a moment after the program: the start waits this long for
// one before it asks the user whether to go on without a tray, asking again every poll interval.
inline constexpr std::chrono::milliseconds kTrayWaitAtStart{4000};
inline constexpr std::chrono::milliseconds kTrayWaitPollInterval{100};

// What the UI bootstrap asks of the system. Tests replace it to steer the tray check and the
// language preferences without depending on the machine they run on.
struct ApplicationUiEnvironment {
    std::function<bool()> isSystemTrayAvailable;
    QString appDir;           // folder of the executable
    QStringList uiLanguages;  // BCP 47 tags, most preferred first
    QLocale systemLocale;
    // Whether the toolkit is pointed at the plug-ins shipped in the application bundle.
    bool usesBundledPlugins = kUsesBundledPlugins;
    // How long the start waits for a tray that is not there yet (0: not at all).
    std::chrono::milliseconds trayWait = kTrayWaitAtStart;
};

// The real system's answers; valid once the QApplication exists.
ApplicationUiEnvironment SystemApplicationUiEnvironment();

// Runs before the QApplication exists: prepares the toolkit's runtime environment.
void ConfigureQtRuntimeEnvironment(char** argv);

// Runs right after the QApplication exists: tray check (after a wait of at most
// `environment.trayWait` for a tray host), translation, fonts, style sheet and
// platform permissions. False when the start must be abandoned.
bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title);
bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title,
                            const ApplicationUiEnvironment& environment);

}  // namespace tavero::orv
