/*
 * Draws a 2 pixel ring, inset by 1 on each side so that the stroke's outer edge meets the area's.
 */
#include "Views/Chat/focusring.h"

#include <QPainter>
#include <QPen>

void DrawFocusRing(QPainter* painter, const QRectF& area) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(62, 191, 216), 2));
    painter->drawRoundedRect(area.adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}
