/*
 * Hands the version constant to Qt's application-wide setting, then logs it through whichever
 * default logger is set by then.
 */
#include "applicationidentity.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QString>

#include "applicationversion.h"

namespace tavero::orv {

void ConfigureApplicationVersion() {
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    spdlog::info("Application version {}", kApplicationVersion);
}

}  // namespace tavero::orv
