#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

class QApplication;

namespace tavero::orv {

// What the UI bootstrap asks of the system. Tests replace it to steer the tray check and the
// language preferences without depending on the machine they run on.
struct ApplicationUiEnvironment {
    std::function<bool()> isSystemTrayAvailable;
    QString appDir;           // folder of the executable
    QStringList uiLanguages;  // BCP 47 tags, most preferred first
    QLocale systemLocale;
};

// The real system's answers; valid once the QApplication exists.
ApplicationUiEnvironment SystemApplicationUiEnvironment();

// Runs before the QApplication exists: prepares the toolkit's runtime environment.
void ConfigureQtRuntimeEnvironment(char** argv);

// Runs right after the QApplication exists: tray check, translation, fonts, style sheet and
// platform permissions. False when the start must be abandoned.
bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title);
bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title,
                            const ApplicationUiEnvironment& environment);

}  // namespace tavero::orv
