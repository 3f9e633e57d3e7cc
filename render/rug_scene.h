#pragma once

#include <QRectF>
#include <QSizeF>

#include <array>

// Everything a frame of the rug is drawn from: a snapshot of the view's state.
struct RugScene
{
    QSizeF bounds; // the view's size in logical pixels
    double imageAspect = 16.0 / 9.0;
    QRectF rugBounds {0, 0, 1, 1}; // opaque part of the picture, unit square, y-up
    std::array<double, 4> lifts {}; // corner spring values, in corner order
    double settle = 0; // the flop
};
