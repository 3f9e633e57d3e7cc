/*
 * Works out, for each folded corner, the area to clear beyond the fold and the gradient band
 * beside it, then paints both into the frame. cutsFor and bandPiecesFor turn the fold geometry
 * into shapes in frame pixels, each with its coverage and the pixels it reaches. cutRows and
 * paintBandRows apply one such shape to a range of rows. Both work on what the frame already
 * holds, so they come after the rows are restored and before the flaps are laid over them.
 */
#include "fast_rug_pass.h"

#include "fast_pass_frame.h"
#include "rug_drawing.h"

#include "paint/pixel_arithmetic.h"
#include "paint/simd.h"

#include <algorithm>
#include <utility>

using namespace fast_pass;
using paint::byteMul;

// The argument is moved from in the initialiser list, so the loop reads this->coverage, the
// member. Each row of reach gets a pair, even one the shape misses, so a row's place in columns is
// y - reach.top(); a first past its last means no pixels.
FastRugPass::Shape::Shape(paint::ConvexCoverage coverage, QRect reach, int width)
    : coverage(std::move(coverage))
    , reach(reach)
{
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        const auto [first, last] = this->coverage.touched(y + 0.5, width);
        columns.emplace_back(std::max(reach.left(), first), std::min(reach.right(), last));
    }
}

std::vector<FastRugPass::Cut> FastRugPass::cutsFor(const FoldGeometry &g,
                                                   const QTransform &ctm) const
{
    std::vector<Cut> all;
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= 0)
            continue;
        // Beyond the fold line, reaching a little past the rug's two edges so that the cut and
        // the edges do not share their antialiased pixels; inward it ends at the lines through
        // the fold's ends along the edges.
        const Corner &c = g.corners[i];
        // With the corner at (0, 0), dx and dy 1 and a fold of 10, a is (10, 0), b is (0, 10) and
        // the cut runs out to -3 on both axes. This polygon only sets the reach.
        const double e = 3, far = 1e4;
        const QPointF a = c.point + QPointF(c.dx * g.folds[i], 0);
        const QPointF b = c.point + QPointF(0, c.dy * g.folds[i]);
        const QPolygonF cut({a, b, b - QPointF(c.dx * e, 0), c.point - QPointF(c.dx, c.dy) * e,
                             a - QPointF(0, c.dy * e)});
        const QRect reach = reachOf(ctm.map(cut).boundingRect(), frameSize);
        if (reach.isEmpty())
            continue;
        // The coverage's outer sides lie far off, at (-10000, 10) and (10, -10000) in that
        // example, so no antialiased edge falls just outside the rug: there the reach alone ends
        // the cut.
        all.emplace_back(paint::ConvexCoverage(QPolygonF {ctm.map(a), ctm.map(b),
                                                          ctm.map(b - QPointF(c.dx * far, 0)),
                                                          ctm.map(a - QPointF(0, c.dy * far))}),
                         reach, frameSize.width());
        all.back().corner = i;
    }
    return all;
}

// Clearing multiplies what the frame holds, so it must run once over restored rows: a cover of 128
// keeps 127/255 of a pixel, and a second pass would halve it again. bottom is exclusive, so
// adjoining row ranges do not share a row.
void FastRugPass::cutRows(const Cut &cut, int top, int bottom)
{
    // As the painter clears with an antialiased shape: each channel kept by what it leaves.
    const int from = std::max(top, cut.reach.top());
    const int to = std::min(bottom, cut.reach.bottom() + 1);
    for (int y = from; y < to; ++y) {
        auto *line = reinterpret_cast<QRgb *>(frameBits + y * frameStride);
        const double cy = y + 0.5;
        const auto [first, last] = cut.coverage.inside(cy, frameSize.width());
        const auto [begin, end] = cut.touched(y);
        for (int x = begin; x <= end; ++x) {
            if (x >= first && x <= last) {
                // The run inside may go on past the reach, so it stops at end; the loop's ++x then
                // moves to the pixel after it.
                const int stop = std::min(last, end);
                std::fill(line + x, line + stop + 1, 0u);
                x = stop;
                continue;
            }
            const int cover = cut.coverage.level(x, cy);
            if (cover > 0)
                line[x] = byteMul(line[x], 255 - cover);
        }
    }
}

// The cutting is done in frame pixels against limits in the rug's space, so ctm must be
// invertible. A corner gives at most two pieces, eight in all, which Spans::cutOut counts on.
std::vector<FastRugPass::BandPiece> FastRugPass::bandPiecesFor(const FoldGeometry &g,
                                                               const QTransform &ctm) const
{
    // Each band only where it meets the outline, and within the corner's square it lies under
    // the flap's body, which is opaque: only the band's two ends beyond the square are painted,
    // each cut at the square's side.
    std::vector<BandPiece> pieces;
    const QTransform toUser = ctm.inverted();
    const auto outline = rugOutline(g.rug, g.folds);
    const QPolygonF outlineDevice = ctm.map(QPolygonF(outline.begin(), outline.end()));
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= minimumFold)
            continue;
        const FoldBand band = foldBand(g.corners[i], g.folds[i]);
        const QPolygonF area = paint::cutToBand(outlineDevice, toUser, band.start, band.end);
        if (area.size() < 3)
            continue;
        const Corner &c = g.corners[i];
        const double s = g.folds[i], far = 1e5;
        const QPointF a = c.point + QPointF(c.dx * s, 0), b = c.point + QPointF(0, c.dy * s);
        const std::pair<QPointF, QPointF> beyond[]
            = {{a, a + QPointF(c.dx * far, 0)}, {b, b + QPointF(0, c.dy * far)}};
        // The gradient's position, linear in frame pixels.
        const QPointF along = band.end - band.start;
        // The position is (p - start) · along / squared: 0 at band.start, 1 at band.end, so the
        // two must differ. If toUser halves and flips y and along is (0, 20), perY is -0.5 * 20 /
        // 400 = -0.025, the whole band in 40 pixels.
        const double squared = QPointF::dotProduct(along, along);
        for (const auto &[side, away] : beyond) {
            const QPolygonF piece = paint::cutToBand(area, toUser, side, away);
            if (piece.size() < 3)
                continue;
            const QRect reach = reachOf(piece.boundingRect(), frameSize);
            if (reach.isEmpty())
                continue;
            pieces.push_back({Shape(paint::ConvexCoverage(piece), reach, frameSize.width()),
                              (toUser.m11() * along.x() + toUser.m12() * along.y()) / squared,
                              (toUser.m21() * along.x() + toUser.m22() * along.y()) / squared,
                              ((toUser.dx() - band.start.x()) * along.x()
                               + (toUser.dy() - band.start.y()) * along.y())
                                  / squared});
            pieces.back().shape.corner = i;
        }
    }
    return pieces;
}

void FastRugPass::paintBandRows(const BandPiece &piece, int top, int bottom)
{
    // Built once, on the first call, even when several threads arrive together.
    static const paint::GradientTable colours = paint::gradientTable(foldBandStops());
    const int last = int(colours.size()) - 1;
    const Shape &shape = piece.shape;
    const int from = std::max(top, shape.reach.top());
    const int to = std::min(bottom, shape.reach.bottom() + 1);
    for (int y = from; y < to; ++y) {
        auto *line = reinterpret_cast<QRgb *>(frameBits + y * frameStride);
        const double cy = y + 0.5;
        const auto [first, lastInside] = shape.coverage.inside(cy, frameSize.width());
        const auto [begin, end] = shape.touched(y);
        auto positionAt = [&](int x) {
            return piece.perX * (x + 0.5) + piece.perY * cy + piece.constant;
        };
        // Rounds to the nearest entry: with last = 255, position 0.5 gives int(128.0), entry 128.
        // The clamp is for pixel centres that fall just outside the band.
        auto colourAt = [&](int x) {
            return colours[std::clamp(int(positionAt(x) * last + 0.5), 0, last)];
        };
        // The table's index along the row, four pixels at a time.
        const float indexStep = float(piece.perX * last);
#if KVASTRO_SSE2
        const __m128 fourSteps = _mm_set1_ps(4 * indexStep);
        const __m128 steps = _mm_setr_ps(0, indexStep, 2 * indexStep, 3 * indexStep);
#endif
        for (int x = begin; x <= end; ++x) {
            if (x >= first && x + 3 <= std::min(lastInside, end)) {
                // Wholly inside, four at a time while they last.
                const float start = float(positionAt(x) * last + 0.5);
#if KVASTRO_SSE2
                __m128 at = _mm_add_ps(_mm_set1_ps(start), steps);
#else
                float at[4] = {start, start + indexStep, start + 2 * indexStep,
                               start + 3 * indexStep};
#endif
                for (; x + 3 <= std::min(lastInside, end); x += 4) {
#if KVASTRO_SSE2
                    // Packing to 16 bits saturates, so an index of 40000 becomes 32767 and is then
                    // clamped to last instead of wrapping. last itself must fit a short.
                    __m128i index = _mm_packs_epi32(_mm_cvttps_epi32(at), _mm_setzero_si128());
                    index = _mm_min_epi16(_mm_max_epi16(index, _mm_setzero_si128()),
                                          _mm_set1_epi16(short(last)));
                    const QRgb four[4] = {
                        colours[_mm_extract_epi16(index, 0)], colours[_mm_extract_epi16(index, 1)],
                        colours[_mm_extract_epi16(index, 2)], colours[_mm_extract_epi16(index, 3)]};
                    at = _mm_add_ps(at, fourSteps);
#else
                    QRgb four[4];
                    for (int k = 0; k < 4; ++k) {
                        // Truncated as SSE2 truncates: beyond an int, to the lowest index.
                        const bool fits = at[k] >= -2147483648.f && at[k] < 2147483648.f;
                        four[k] = colours[fits ? std::clamp(int(at[k]), 0, last) : 0];
                        at[k] += 4 * indexStep;
                    }
#endif
                    paint::over4(line + x, four);
                }
                // x is already at the first pixel not painted, and the outer ++x would skip it.
                // For an inside run of 10 to 19, the fours cover 10 to 17, and 18 and 19 are
                // painted singly.
                --x;
                continue;
            }
            const int cover = x >= first && x <= lastInside ? 255 : shape.coverage.level(x, cy);
            if (cover == 0)
                continue;
            QRgb source = colourAt(x);
            if (cover < 255)
                source = byteMul(source, uint(cover));
            line[x] = paint::over(source, line[x]);
        }
    }
}
