/*
 * Prefers the "@2x" file on dense screens and falls back to the plain path when it cannot be
 * loaded.
 */
#include "Views/sharppixmap.h"

#include <QGuiApplication>

QPixmap SharpPixmap(const QString& path, qreal devicePixelRatio) {
    constexpr qreal kTwinRatio = 2.0;
    if (devicePixelRatio > 1.0) {
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString twin = dot < 0 ? QString(path + QStringLiteral("@2x"))
                                     : QString(path.left(dot) + QStringLiteral("@2x") + path.mid(dot));
        QPixmap pixmap(twin);
        if (!pixmap.isNull()) {
            // The twin's own density, not the screen's: 64 pixels take 32 units even at ratio 1.5.
            pixmap.setDevicePixelRatio(kTwinRatio);
            return pixmap;
        }
    }
    return QPixmap(path);
}

QPixmap SharpPixmap(const char* path) {
    // With no application object, 1.0 selects the plain file.
    return SharpPixmap(QString::fromUtf8(path), qApp != nullptr ? qApp->devicePixelRatio() : 1.0);
}
