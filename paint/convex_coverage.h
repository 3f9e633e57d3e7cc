#pragma once

#include <QPolygonF>

#include <cmath>
#include <utility>
#include <vector>

namespace paint {

// How much of each pixel a convex polygon covers, as an antialiased fill or clip would: the
// product of the pixel centre's clamped distances to the edges. Pixels wholly inside need none.
class ConvexCoverage
{
public:
    // The polygon's corners in order, either way round.
    explicit ConvexCoverage(const QPolygonF &corners);
    // Coverage of the pixel centred at (x, y), from 0 to 1.
    double at(double x, double y) const;
    // The same for the pixel in column x of the row centred at y, in levels from 0 to 255.
    int level(int x, double y) const { return int(std::lround(at(x + 0.5, y) * 255)); }
    // The columns of the row centred at y that are wholly inside, and those beyond which nothing
    // is covered, within [0, width): first > last when there are none.
    std::pair<int, int> inside(double y, int width) const { return within(y, width, 0.5); }
    std::pair<int, int> touched(double y, int width) const { return within(y, width, -0.5); }

private:
    std::pair<int, int> within(double y, int width, double distance) const;
    // Signed distance from a point to an edge's line, positive inside.
    struct Edge
    {
        double perX, perY, constant;
        double at(double x, double y) const { return perX * x + perY * y + constant; }
    };
    std::vector<Edge> edges;
};

} // namespace paint
