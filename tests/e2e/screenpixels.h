#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// What a screenshot shows in a region, by colour: the program's colours are exact on screen
// where it draws solid lines (badge borders, button borders) and near them in antialiased text.
class ScreenPixels {
public:
    ScreenPixels(QImage image, QRect region);

    // Pixels whose red, green and blue each lie within `tolerance` of the colour.
    int Count(const QColor& colour, int tolerance) const;
    // The smallest rectangle (screen coordinates) holding all such pixels; null when there is none.
    QRect Bounds(const QColor& colour, int tolerance) const;

private:
    template <typename Visit>
    void ForEachNear(const QColor& colour, int tolerance, Visit visit) const;

    QImage image_;
    QRect region_;
};
