/*
 * Clears the inherited search paths in every case, then derives the plug-in folders from the
 * executable's path by text alone, without checking that they exist. Started as
 * /A/X.app/Contents/MacOS/X, it sets /A/X.app/Contents/PlugIns and the platforms folder inside
 * that.
 */
#include "Services/macosqtruntimeenvironmentservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace tavero::orv::services {

void MacOsQtRuntimeEnvironmentService::Configure(char** argv) {
    for (const char* variable : kRemovedVariables) {
        qunsetenv(variable);
    }
    if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
        return;
    }
    // Symbolic links are deliberately not resolved: the bundle is where the program was started from.
    const QFileInfo executable(QFile::decodeName(argv[0]));
    // A relative argv[0] is completed with the current folder, so this has to run before that
    // folder changes.
    const QString executableFolder = executable.absolutePath();
    const QFileInfo executableFolderInfo(executableFolder);
    if (executableFolderInfo.fileName() != QLatin1String(kExecutableFolderName)) {
        return;
    }
    const QString contentsFolder = executableFolderInfo.absolutePath();
    const QString plugInsFolder = contentsFolder + QLatin1Char('/') + QLatin1String(kPlugInsFolderName);
    const QString platformsFolder = plugInsFolder + QLatin1Char('/') + QLatin1String(kPlatformsFolderName);
    // Both variables are also in kRemovedVariables, so they must be set after the loop.
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(QDir::toNativeSeparators(plugInsFolder)));
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QFile::encodeName(QDir::toNativeSeparators(platformsFolder)));
}

}  // namespace tavero::orv::services
