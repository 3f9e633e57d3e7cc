#pragma once

#include <QPointF>
#include <QtGlobal>

#include <span>
#include <utility>
#include <vector>

namespace paint {

// How much of each pixel of a grid a closed polygon covers, by area, in levels of 0 to 255 as the
// painter's antialiased fill gives them: a pixel's share, 256 to the whole, held at 255. The
// polygon is in the grid's pixels and may reach past it; where it winds over itself, it covers
// once. Made for the few small outlines of a frame, each without a painter.
class AreaCoverage
{
public:
    // Writes width × height levels, rows `stride` bytes apart.
    void fill(std::span<const QPointF> polygon, int width, int height, uchar *levels,
              qsizetype stride);

private:
    void edge(QPointF from, QPointF to, int width, int height);
    // Per row, width + 1 cells whose running sum along the row is the covered share; all zero
    // between fills.
    std::vector<float> cells;
    // Per row, the first and last cell an edge touched.
    std::vector<std::pair<int, int>> touched;
};

} // namespace paint
