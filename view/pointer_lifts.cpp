/*
 * Turns a pointer position into lifts for the rug's four corners. Hovering and dragging both ask
 * nearestCorner() for the closest corner and let its lift fall with the distance. Hovering
 * measures that against the rug's shorter side, dragging against its diagonal, so both scale with
 * the rug.
 */
#include "pointer_lifts.h"

#include <cmath>
#include <limits>

NearestCorner nearestCorner(const std::array<Corner, 4> &corners, QPointF p)
{
    NearestCorner best {0, std::numeric_limits<double>::max()};
    for (int i = 0; i < 4; ++i) {
        const double d = std::hypot(p.x() - corners[i].point.x(), p.y() - corners[i].point.y());
        if (d < best.distance)
            best = {i, d};
    }
    return best;
}

std::optional<Lifts> hoverLifts(QSizeF bounds, double imageAspect, QPointF p, int *hoveredCorner)
{
    const QRectF rug = rugRect(bounds, imageAspect);
    const double radius = 0.22 * std::min(rug.width(), rug.height());
    const NearestCorner nearest = nearestCorner(cornerGeometry(bounds, imageAspect), p);
    // Negated so that a zero radius or a NaN also ends here; hoveredCorner is then left untouched.
    if (!(nearest.distance < radius))
        return std::nullopt;
    Lifts lifts {};
    lifts[nearest.index] = 0.14 * (1 - nearest.distance / radius);
    if (hoveredCorner)
        *hoveredCorner = nearest.index;
    return lifts;
}

Lifts dragLifts(QSizeF bounds, double imageAspect, QPointF p)
{
    const QRectF rug = rugRect(bounds, imageAspect);
    const double diagonal = std::hypot(rug.width(), rug.height());
    const NearestCorner nearest = nearestCorner(cornerGeometry(bounds, imageAspect), p);
    Lifts lifts {};
    // One step on and one step back around the rug; adding 3 instead of subtracting 1 keeps the
    // index from going negative.
    lifts[(nearest.index + 1) % 4] = 0.04;
    lifts[(nearest.index + 3) % 4] = 0.04;
    // The lift is full within about 0.11 of the diagonal and stays at 0.35 beyond about 0.51; at
    // half a diagonal it is 0.37.
    const double raw = 1.18 - nearest.distance / (0.62 * diagonal);
    lifts[nearest.index] = raw >= 1 ? 1.0 : std::max(raw, 0.35);
    return lifts;
}
