#include "input_outline.h"

#include "render/fold_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// How far past the rug's edges a folded corner shows (its crease and, faintly, its flap's shadow),
// for the highest lift among the folded corners. Measured on rendered frames: pixels of 3 % alpha
// or more reach 2.5 pixels out for one corner lifted fully, and 7 where the shadows of two fully
// lifted flaps meet.
double foldSpill(double highestLift)
{
    return 3 + 5 * std::min(highestLift, 1.0);
}

} // namespace

QRegion inputOutline(const RugScene &scene)
{
    const FoldGeometry g = foldGeometry(scene);
    if (g.rug.isEmpty())
        return {};
    double highestFolded = -1;
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] > minimumFold)
            highestFolded = std::max(highestFolded, usedLift(scene.lifts[i]));
    }
    const double spill = highestFolded >= 0 ? foldSpill(highestFolded) : 0;
    const QRectF placed = settleTransform(scene.bounds, g.flop)
                              .mapRect(g.rug)
                              .adjusted(-spill, -spill, spill, spill);
    // y-up to y-down, rounded outwards to whole pixels.
    const double h = scene.bounds.height();
    const int left = int(std::floor(placed.left()));
    const int right = int(std::ceil(placed.right()));
    const int top = int(std::floor(h - placed.bottom()));
    const int bottom = int(std::ceil(h - placed.top()));
    return QRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)))
        .intersected(QRect(QPoint(0, 0), scene.bounds.toSize()));
}
