#include "area_coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace paint {

void AreaCoverage::fill(std::span<const QPointF> polygon, int width, int height, uchar *levels,
                        qsizetype stride)
{
    if (width <= 0 || height <= 0)
        return;
    // The cells are all zero between fills: each fill clears only the cells its edges touched.
    const size_t count = size_t(width + 1) * height;
    if (cells.size() < count)
        cells.assign(count, 0.f);
    touched.assign(size_t(height), {width + 1, -1});
    // Cut where the edges cross the grid's left and right sides: what lies left of it covers each
    // pixel of the row to its right in full, as its side's own edge would; what lies right of it,
    // nothing.
    const double right = width;
    auto clampedEdge = [&](QPointF p, QPointF q) {
        auto crossing = [&](double x) {
            const double t = (x - p.x()) / (q.x() - p.x());
            return QPointF(x, p.y() + t * (q.y() - p.y()));
        };
        std::array<QPointF, 4> points {p};
        int n = 1;
        const double lo = std::min(p.x(), q.x()), hi = std::max(p.x(), q.x());
        std::array<double, 2> sides {0.0, right};
        if (p.x() > q.x())
            std::swap(sides[0], sides[1]);
        for (double side : sides) {
            if (lo < side && side < hi)
                points[n++] = crossing(side);
        }
        points[n++] = q;
        for (int k = 0; k + 1 < n; ++k) {
            auto held = [&](QPointF a) { return QPointF(std::clamp(a.x(), 0.0, right), a.y()); };
            edge(held(points[k]), held(points[k + 1]), width, height);
        }
    };
    for (size_t i = 0; i < polygon.size(); ++i)
        clampedEdge(polygon[i], polygon[(i + 1) % polygon.size()]);
    auto level = [](float sum) { return uchar(std::min(int(std::abs(sum) * 256 + 0.5f), 255)); };
    for (int y = 0; y < height; ++y) {
        float *row = &cells[size_t(y) * (width + 1)];
        uchar *out = levels + y * stride;
        const auto [first, last] = touched[size_t(y)];
        if (last < first) {
            std::fill_n(out, width, uchar(0));
            continue;
        }
        std::fill_n(out, first, uchar(0));
        // Between the cells an edge touched the share holds: runs of it are filled at once.
        float sum = 0;
        const int end = std::min(last, width - 1);
        for (int x = first; x <= end;) {
            if (row[x] == 0) {
                int run = x + 1;
                while (run <= end && row[run] == 0)
                    ++run;
                std::fill(out + x, out + run, level(sum));
                x = run;
                continue;
            }
            sum += row[x];
            out[x] = level(sum);
            ++x;
        }
        std::fill(out + end + 1, out + width, level(sum));
        std::fill(row + first, row + last + 1, 0.f);
    }
}

void AreaCoverage::edge(QPointF from, QPointF to, int width, int height)
{
    if (from.y() == to.y())
        return;
    float direction = 1;
    if (from.y() > to.y()) {
        std::swap(from, to);
        direction = -1;
    }
    const double dxdy = (to.x() - from.x()) / (to.y() - from.y());
    const int first = std::max(0, int(std::floor(from.y())));
    const int last = std::min(height, int(std::ceil(to.y())));
    for (int y = first; y < last; ++y) {
        const double top = std::max(double(y), from.y());
        const double bottom = std::min(double(y + 1), to.y());
        if (bottom <= top)
            continue;
        float *row = &cells[size_t(y) * (width + 1)];
        double x0 = from.x() + (top - from.y()) * dxdy;
        double x1 = from.x() + (bottom - from.y()) * dxdy;
        const double d = (bottom - top) * direction;
        if (x0 > x1)
            std::swap(x0, x1);
        // Column by column, the part of the edge over it: its height goes to the pixel by the
        // share of it that lies right of the edge, the rest to the next one, and so on along.
        const int c0 = std::min(int(x0), width), c1 = std::min(int(x1), width);
        auto &[lowest, highest] = touched[size_t(y)];
        lowest = std::min(lowest, c0);
        highest = std::max(highest, std::min(c1 + 1, width));
        if (c0 == c1) {
            const double mid = 0.5 * (x0 + x1) - c0;
            row[c0] += float(d * (1 - mid));
            if (c0 < width)
                row[c0 + 1] += float(d * mid);
            continue;
        }
        const double perX = d / (x1 - x0);
        for (int c = c0; c <= c1; ++c) {
            const double a = std::max(x0, double(c)), b = std::min(x1, double(c + 1));
            if (b <= a)
                continue;
            const double h = perX * (b - a);
            const double mid = 0.5 * (a + b) - c;
            row[c] += float(h * (1 - mid));
            if (c < width)
                row[c + 1] += float(h * mid);
        }
    }
}

} // namespace paint
