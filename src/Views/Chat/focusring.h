#pragma once

#include <QRectF>

class QPainter;

// The ring that marks the focused item of the chat's lists, in the program's accent colour
// (the style sheet draws the same ring round focused fields and buttons).
void DrawFocusRing(QPainter* painter, const QRectF& area);
