#pragma once

#include <QRectF>

#include <array>

class QPainter;

// The mark a long batch weaves into the rug: a row of stitches across it, filled from the left
// as the batch goes on.

// The band the stitches lie in, in view coordinates (y up), inside the rug rectangle: across the
// middle of its width, near the edge whose corners lie lower, so that a lifted corner's flap does
// not cover it; across its middle when corners of both edges are up.
QRectF progressMarkBand(const QRectF &rug, const std::array<double, 4> &lifts);

// How many stitches the band holds, and how much of each is filled for a fraction done (0 to 1).
inline constexpr int progressStitches = 24;
double stitchFill(double fraction, int stitch);

// Paints the stitches into the band, given in widget coordinates (y down).
void paintProgressMark(QPainter &painter, const QRectF &band, double fraction);
