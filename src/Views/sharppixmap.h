#pragma once

#include <QPixmap>
#include <QString>

// A picture of the resources for the screen it is shown on: on a high-density screen (device
// pixel ratio above 1) its "@2x" twin, marked as such so that it takes the same room as the 1x
// picture, which a plain QPixmap of the 1x file would only blur up to.
QPixmap SharpPixmap(const QString& path, qreal devicePixelRatio);
// The same for the application's screens (the highest ratio among them).
QPixmap SharpPixmap(const char* path);
