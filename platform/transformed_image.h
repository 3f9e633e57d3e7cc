#pragma once

#include <QImage>
#include <QPointF>
#include <QTransform>

#include <array>
#include <utility>

namespace platform {

// How much of each pixel a convex quadrilateral covers, as an antialiased clip would: the product
// of the pixel centre's clamped distances to the four edges. Pixels wholly inside need none.
class QuadCoverage
{
public:
    explicit QuadCoverage(const std::array<QPointF, 4> &corners);
    // Coverage of the pixel centred at (x, y), from 0 to 1.
    double at(double x, double y) const;
    // The columns of the row centred at y that are wholly inside, and those beyond which nothing
    // is covered, within [0, width): first > last when there are none.
    std::pair<int, int> inside(double y, int width) const { return within(y, width, 0.5); }
    std::pair<int, int> touched(double y, int width) const { return within(y, width, -0.5); }

private:
    std::pair<int, int> within(double y, int width, double distance) const;
    struct Edge
    {
        double perX, perY, constant;
        double at(double x, double y) const { return perX * x + perY * y + constant; }
    };
    std::array<Edge, 4> edges;
};

// Paints rows [from, to) of target with source mapped onto it by toTarget (source pixels to target
// pixels), sampled bilinearly as the painter's smooth transform samples it, and cut to the quad
// with antialiased edges. Every pixel of those rows is written: what lay there is replaced, and
// outside the quad the rows become transparent. The quad lies within the picture as placed;
// beyond it, the picture's edge pixels would repeat. The target is premultiplied ARGB32.
void paintTransformedRows(QImage &target, int from, int to, const QImage &source,
                          const QTransform &toTarget, const QuadCoverage &quad);

} // namespace platform
