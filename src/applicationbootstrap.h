#pragma once

#include <QString>

class QApplication;

namespace tavero::orv {

// Runs before the QApplication exists: prepares the toolkit's runtime environment.
void ConfigureQtRuntimeEnvironment(char** argv);

// Runs right after the QApplication exists: tray check, translation, fonts, style sheet and
// platform permissions. False when the start must be abandoned.
bool ConfigureApplicationUi(QApplication& app, const QString& label, const QString& title);

}  // namespace tavero::orv
