/*
 * Reduces a convex polygon to one signed distance function per edge, built once in the
 * constructor; a pixel's coverage is then a product over them, and a row's column range comes from
 * solving each for x.
 */
#include "convex_coverage.h"

#include <algorithm>
#include <cmath>

namespace paint {

ConvexCoverage::ConvexCoverage(const QPolygonF &corners)
{
    const qsizetype n = corners.size();
    double twiceArea = 0;
    QPointF middle;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF from = corners[i], to = corners[(i + 1) % n];
        twiceArea += from.x() * to.y() - to.x() * from.y();
        middle += from / double(n);
    }
    // Without area it covers nothing.
    if (n < 3 || std::abs(twiceArea) < 1e-12) {
        // A constant distance of -1 yields coverage 0 and an empty range; an empty list would
        // multiply out to full coverage.
        edges = {{0, 0, -1}};
        return;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF from = corners[i], to = corners[(i + 1) % n];
        const QPointF along = to - from;
        const double length = std::hypot(along.x(), along.y());
        // A repeated corner has no direction, and dividing by its length would fail.
        if (length == 0)
            continue;
        Edge e {-along.y() / length, along.x() / length, 0};
        e.constant = -(e.perX * from.x() + e.perY * from.y());
        // The corners' mean lies inside, so flipping by its sign makes either winding work.
        if (e.at(middle.x(), middle.y()) < 0)
            e = {-e.perX, -e.perY, -e.constant};
        edges.push_back(e);
    }
}

double ConvexCoverage::at(double x, double y) const
{
    double cover = 1;
    for (const Edge &e : edges)
        cover *= std::clamp(0.5 + e.at(x, y), 0.0, 1.0);
    return cover;
}

std::pair<int, int> ConvexCoverage::within(double y, int width, double distance) const
{
    // The distance to each edge is linear in x.
    double from = -1e9, to = 1e9;
    for (const Edge &e : edges) {
        // A horizontal edge keeps or rejects the whole row.
        if (e.perX == 0) {
            if (e.at(0, y) < distance)
                from = 1e9;
            continue;
        }
        const double x = (distance - e.perY * y - e.constant) / e.perX;
        if (e.perX > 0)
            from = std::max(from, x);
        else
            to = std::min(to, x);
    }
    // Centres sit at column + 0.5: bounds 2.5 and 4.5 give columns 2 to 4.
    return {int(std::clamp(std::ceil(from - 0.5), 0.0, double(width))),
            int(std::clamp(std::floor(to - 0.5), -1.0, double(width - 1)))};
}

} // namespace paint
