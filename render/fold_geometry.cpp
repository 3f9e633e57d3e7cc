/*
 * Derives a frame's fold measurements from the scene, then shapes from those measurements.
 * foldGeometry comes first: its rug and folds are what rugOutline takes, and rugOutlinePath closes
 * those points into a path. The functions share no state, so each result depends on its arguments
 * alone.
 */
#include "fold_geometry.h"

FoldGeometry foldGeometry(const RugScene &scene)
{
    FoldGeometry g;
    g.rug = rugRect(scene.bounds, scene.imageAspect);
    g.corners = cornerGeometry(scene.bounds, scene.imageAspect);
    g.shortSide = g.rug.height() < g.rug.width() ? g.rug.height() : g.rug.width();
    for (int i = 0; i < 4; ++i) {
        const double lift = usedLift(scene.lifts[i]);
        // Two full lifts on the short side take 0.92 of it, so their folds don't meet; lifts above
        // 1 aren't capped here.
        g.folds[i] = 0.46 * g.shortSide * lift;
        g.totalLift += lift;
    }
    g.flop = scene.settle;
    return g;
}

std::array<QPointF, 8> rugOutline(QRectF rug, const std::array<double, 4> &f)
{
    // y-up: top() is minY and bottom() is maxY.
    const double minX = rug.left(), maxX = rug.right(), minY = rug.top(), maxY = rug.bottom();
    // Two points per corner, in the order of f; a zero fold makes its pair coincide.
    return {{
        {minX + f[0], minY},
        {maxX - f[1], minY},
        {maxX, minY + f[1]},
        {maxX, maxY - f[2]},
        {maxX - f[2], maxY},
        {minX + f[3], maxY},
        {minX, maxY - f[3]},
        {minX, minY + f[0]},
    }};
}

QPainterPath rugOutlinePath(QRectF rug, const std::array<double, 4> &folds)
{
    const auto points = rugOutline(rug, folds);
    QPainterPath path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

FoldBand foldBand(const Corner &corner, double fold)
{
    const QPointF direction(corner.dx, corner.dy);
    // With direction (1, 1) and fold 40, the line's middle is (20, 20) from the corner and the tip
    // lands at (40, 40).
    return {corner.point + direction * (fold / 2), corner.point + direction * fold};
}

ShadowShape rugShadow(double totalLift)
{
    return {QPointF(0, -(3 * totalLift + 4)), 10 * totalLift + 18};
}

QTransform settleTransform(QSizeF bounds, double flop)
{
    const double cx = bounds.width() / 2;
    const double cy = bounds.height() / 2;
    // Built in the order the calls apply to a context: each one before what came earlier.
    QTransform t = QTransform::fromTranslate(cx, cy);
    t = QTransform::fromScale(1 + 0.012 * flop, 1 + 0.012 * flop) * t;
    QTransform turn;
    turn.rotateRadians(0.004 * flop);
    t = turn * t;
    // Points are centred on the origin first, then turned, scaled and moved back; zero flop leaves
    // them unmoved.
    return QTransform::fromTranslate(-cx, -cy) * t;
}
