#pragma once

#include "rug_geometry.h"
#include "rug_scene.h"

#include <QPainterPath>
#include <QTransform>

#include <array>

// The numbers one frame of the rug is drawn from, y-up like the rest of the rug's geometry.

// A corner's lift as the drawing uses it: negative values and NaN count as lying flat.
inline double usedLift(double lift)
{
    return lift >= 0 ? lift : 0.0;
}

struct FoldGeometry
{
    QRectF rug; // y-up: top() is the lower edge
    std::array<Corner, 4> corners; // of rug
    double shortSide = 0;
    std::array<double, 4> folds {}; // how far from each corner its fold line cuts the edges
    double totalLift = 0;
    double flop = 0;
};

FoldGeometry foldGeometry(const RugScene &scene);

// The rug rectangle with every corner cut off along its fold line, from the lower edge round.
std::array<QPointF, 8> rugOutline(QRectF rug, const std::array<double, 4> &folds);
QPainterPath rugOutlinePath(QRectF rug, const std::array<double, 4> &folds);

// The shadow band beside a fold: dark at start (the fold line's middle), clear at end (where the
// folded tip lies).
struct FoldBand
{
    QPointF start;
    QPointF end;
};
FoldBand foldBand(const Corner &corner, double fold);

struct ShadowShape
{
    QPointF offset;
    double blur = 0;
};
// The rug's own shadow grows and falls further with the total lift.
ShadowShape rugShadow(double totalLift);

// The flop about the centre of the bounds: a slight scale and turn.
QTransform settleTransform(QSizeF bounds, double flop);

// Below this fold distance a corner gets neither band nor flap.
inline constexpr double minimumFold = 1.0;
