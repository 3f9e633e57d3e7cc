#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

// The rug's place in its view. All of it is y-up with the origin at the view's lower left; the
// widget converts once at its edges (events in, painting out).

// Space left free around the rug on every side, in logical pixels.
inline constexpr double rugMargin = 36;

// One corner of the rug rectangle, with the directions that point from it into the rug.
struct Corner
{
    QPointF point;
    double dx = 1;
    double dy = 1;
};

// The largest rectangle of the given aspect inside the bounds less the margin, centred; width and
// height 0 at the centre when the bounds are 72 or less in either direction.
QRectF rugRect(QSizeF bounds, double imageAspect);

// Corners of rugRect in the order lower left, lower right, upper right, upper left.
std::array<Corner, 4> cornerGeometry(QSizeF bounds, double imageAspect);
