/*
 * Counting and bounding share one scan of the clipped region, which passes each matching pixel to
 * a visitor.
 */
#include "screenpixels.h"

#include <cstdlib>
#include <utility>

// The clip must read image_, set first because it is declared first; the parameter is already
// moved from.
ScreenPixels::ScreenPixels(QImage image, QRect region)
    : image_(std::move(image)), region_(region.intersected(image_.rect())) {}

template <typename Visit>
void ScreenPixels::ForEachNear(const QColor& colour, int tolerance, Visit visit) const {
    // Both ends are inclusive: top 5 and height 3 end at 7. An empty region visits nothing.
    for (int y = region_.top(); y <= region_.bottom(); ++y) {
        for (int x = region_.left(); x <= region_.right(); ++x) {
            const QRgb pixel = image_.pixel(x, y);
            if (std::abs(qRed(pixel) - colour.red()) <= tolerance &&
                std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
                std::abs(qBlue(pixel) - colour.blue()) <= tolerance) {
                visit(x, y);
            }
        }
    }
}

int ScreenPixels::Count(const QColor& colour, int tolerance) const {
    int count = 0;
    ForEachNear(colour, tolerance, [&](int, int) { ++count; });
    return count;
}

QRect ScreenPixels::Bounds(const QColor& colour, int tolerance) const {
    QRect bounds;
    // Uniting with a null rectangle gives the other one, so the first match sets the bounds.
    ForEachNear(colour, tolerance, [&](int x, int y) { bounds |= QRect(x, y, 1, 1); });
    return bounds;
}
