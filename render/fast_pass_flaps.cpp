/*
 * Prepares each flap's layer and lays it on the frame, touching each pixel as few times as it can.
 * flapAlone finds the columns of a row where a flap has only the picture or nothing beneath it.
 * layFlapRows writes those straight from the layer and the picture, and blends over the frame
 * elsewhere. FastRugPass::restore skips the same columns, so the laid data must not change between
 * restoring a row and laying its flaps, or old pixels would show.
 */
#include "fast_rug_pass.h"

#include "fast_pass_frame.h"
#include "rug_drawing.h"

#include "paint/pixel_arithmetic.h"

#include <algorithm>
#include <cstring>

using namespace fast_pass;
using paint::Canvas;
using paint::CanvasOptions;

// Spans are inclusive at both ends and keep their order: {10, 20} cut by 13 to 15 leaves {10, 12}
// and {16, 20}. By the counts below, one span and fifteen cuts make at most sixteen, the array's
// size; nothing checks this, so a further kind of cut needs more room.
void FastRugPass::Spans::cutOut(int left, int right)
{
    std::array<std::pair<int, int>, 16> kept;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const auto [from, to] = at[k];
        if (right < from || left > to) {
            kept[n++] = at[k];
            continue;
        }
        // Cut from the middle, a span becomes two: one more each time, at most, and a flap's
        // span is cut by no more than four cuts, eight band pieces and three flaps.
        if (from < left)
            kept[n++] = {from, left - 1};
        if (to > right)
            kept[n++] = {right + 1, to};
    }
    std::copy_n(kept.begin(), n, at.begin());
    count = n;
}

FastRugPass::Spans FastRugPass::flapAlone(int corner, int y) const
{
    Spans spans;
    const Laid &flap = laid[corner];
    if (y < flap.rect.top() || y > flap.rect.bottom())
        return spans;
    spans.at[spans.count++] = {flap.rect.left(), flap.rect.right()};
    for (const Shape *shape : flap.beside) {
        if (y < shape->reach.top() || y > shape->reach.bottom())
            continue;
        const auto [first, last] = shape->touched(y);
        // A row the shape misses must not reach cutOut: {10, 20} cut by 15 to 13 would give {10,
        // 14} and {14, 20}, which overlap.
        if (first <= last)
            spans.cutOut(first, last);
    }
    for (const QRect &r : flap.before) {
        if (y >= r.top() && y <= r.bottom())
            spans.cutOut(r.left(), r.right());
    }
    return spans;
}

void FastRugPass::layFlapRows(int corner, int top, int bottom)
{
    const FlapLayer &flap = flaps[corner];
    const QRect rect
        = QRect(flap.origin, flap.image.size()) & QRect(0, top, frameSize.width(), bottom - top);
    const QRect box(base.origin, base.image.size());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frameBits + y * frameStride);
        // Shifted back by the origin, so that layer and line take the same frame column as index.
        const auto *layer
            = reinterpret_cast<const QRgb *>(flap.image.constScanLine(y - flap.origin.y()))
            - flap.origin.x();
        // Where something else lies below, over the frame as it is; elsewhere straight over the
        // picture, or alone beyond it.
        const Spans alone = flapAlone(corner, y);
        int left = rect.left();
        // One more turn than there are spans, for the stretch after the last one.
        for (int k = 0; k <= alone.count; ++k) {
            const int right = k < alone.count ? alone.at[k].first - 1 : rect.right();
            if (right >= left)
                paint::over(line + left, layer + left, right - left + 1);
            if (k < alone.count)
                left = alone.at[k].second + 1;
        }
        const bool inBox = y >= box.top() && y <= box.bottom();
        const auto *picture = inBox
            ? reinterpret_cast<const QRgb *>(base.image.constScanLine(y - box.top())) - box.left()
            : nullptr;
        for (int k = 0; k < alone.count; ++k) {
            const auto [left, right] = alone.at[k];
            // Splits the span at the picture's box. For a span of 10 to 30 and a box of 15 to 25,
            // 10 to 14 and 26 to 30 are copied and 15 to 25 blended onto the picture. A box wholly
            // to one side leaves to below from, and the whole span is copied.
            const int from = inBox ? std::clamp(box.left(), left, right + 1) : right + 1;
            const int to = inBox ? std::clamp(box.right(), left - 1, right) : right;
            std::memcpy(line + left, layer + left, size_t(from - left) * 4);
            if (to >= from)
                paint::overOnto(line + from, layer + from, picture + from, to - from + 1);
            const int after = std::max(to + 1, from);
            std::memcpy(line + after, layer + after, size_t(right - after + 1) * 4);
        }
    }
}

// Takes its key from base.key, so the picture must be placed first.
void FastRugPass::prepareFlap(int i, const QImage &picture, const RugScene &scene,
                              const FoldGeometry &g, const QTransform &ctm, QRect rect, qreal ratio)
{
    FlapLayer &flap = flaps[i];
    flap.key = base.key;
    flap.fold = g.folds[i];
    flap.lift = scene.lifts[i];

    const Corner &corner = g.corners[i];

    flap.origin = rect.topLeft();
    if (!picture.isNull() && !rect.isEmpty()) {
        // Painted in bands of rows next, every pixel of it.
        const size_t size = size_t(rect.width()) * rect.height();
        // The buffer only grows, and the image is a view that does not own it, so the view is made
        // again after any resize. Old pixels stay until the painter has covered every row.
        if (flap.pixels.size() < size)
            flap.pixels.resize(size);
        flap.image = QImage(reinterpret_cast<uchar *>(flap.pixels.data()), rect.width(),
                            rect.height(), rect.width() * 4, QImage::Format_ARGB32_Premultiplied);
        flap.painter = std::make_unique<FlapLayerPainter>(corner, g.folds[i], scene.lifts[i], g.rug,
                                                          RugPicture {picture, scene.rugBounds},
                                                          ctm, rect, ratio, &prescaled);
        return;
    }
    flap.image = blankLayer(rect.size(), ratio);
    if (!rect.isEmpty()) {
        Canvas ctx(flap.image, scene.bounds.height(), rect.topLeft(),
                   CanvasOptions {casterScale, &prescaled, true});
        applySettle(ctx, scene.bounds, scene.settle);
        drawFlap(ctx, corner, g.folds[i], g.rug, scene.lifts[i],
                 RugPicture {picture, scene.rugBounds});
    }
    // The ratio served the canvas; laying goes by frame pixels.
    flap.image.setDevicePixelRatio(1);
}
