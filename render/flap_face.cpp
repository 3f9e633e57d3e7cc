/*
 * Paints the flap's mirrored back, cloth, weave and sheen straight into the target's pixels in a
 * single pass. What can be worked out beforehand comes first: the resampled picture and its step
 * per target pixel, the outline's coverage, the threads' coverage by column and by row, and a
 * table of sheen colours. The loop then blends these into each covered pixel in a fixed order. It
 * reads the pixels already there, so the flap's body has to be painted before.
 */
#include "flap_face.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

using platform::Canvas;
using platform::CanvasStateGuard;

namespace {

double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// How much of each pixel along one axis a band [from, to] covers.
void addCoverage(std::vector<float> &cover, double from, double to)
{
    // Under a negative scale, as when y is flipped, the ends arrive in reverse order.
    if (from > to)
        std::swap(from, to);
    // Only pixels the band touches are visited, cut to the vector's size: a band from 2.25 to 3.5
    // adds 0.75 to pixel 2 and 0.5 to pixel 3.
    const int first = std::max(0, int(std::floor(from)));
    const int last = std::min(int(cover.size()) - 1, int(std::ceil(to)) - 1);
    for (int i = first; i <= last; ++i)
        cover[i] += float(overlap(from, to, i, i + 1));
}

// Premultiplied channels from 0 to 1, so scaling all four by a coverage fades the colour evenly.
struct Pixel
{
    float r, g, b, a;
};

} // namespace

bool paintFlapFace(QImage &target, Canvas &ctx, const Corner &corner, double s, QRectF rug,
                   const FlapGeometry &f, const QPainterPath &outline, const RugPicture &picture)
{
    // Taken before the canvas is turned below, as the outline, threads and sheen need the unturned
    // transform.
    const QTransform ctm = ctx.ctm();
    if (picture.image.isNull() || ctm.m12() != 0 || ctm.m21() != 0)
        return false;
    const int w = target.width(), h = target.height();

    // The back: where each pixel finds the mirrored picture, as the painter would sample it.
    const QRectF placed = pictureRect(rug, picture);
    QImage source;
    QTransform back;
    {
        CanvasStateGuard turned(ctx);
        turnToFlapBack(ctx, corner, s);
        source = ctx.resampled(placed, picture.image);
        // Has to be read inside this block, while the turn still holds.
        back = ctx.ctm();
    }
    if (source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Lays the source over the placed rectangle with y flipped: row 0 starts at placed.y() +
    // placed.height(), and the far edge of the last row lands on placed.y().
    const QTransform place(placed.width() / source.width(), 0, 0,
                           -placed.height() / source.height(), placed.x(),
                           placed.y() + placed.height());
    const QTransform toSource = (place * back).inverted();
    // An affine map moves by a constant step from pixel to pixel, so one origin and two steps
    // replace a mapping per pixel. Taking off 0.5 turns a position into an index: the first source
    // pixel's centre, 0.5, becomes 0.
    const QPointF sourceOrigin = toSource.map(QPointF(0.5, 0.5)) - QPointF(0.5, 0.5);
    const QPointF sourcePerX = toSource.map(QPointF(1.5, 0.5)) - toSource.map(QPointF(0.5, 0.5));
    const QPointF sourcePerY = toSource.map(QPointF(0.5, 1.5)) - toSource.map(QPointF(0.5, 0.5));
    const int sw = source.width(), sh = source.height();
    const auto *sourceBits = reinterpret_cast<const QRgb *>(source.constBits());
    const qsizetype sourceStride = source.bytesPerLine() / 4;

    // The outline's clip, as coverage.
    QImage clip(target.size(), QImage::Format_Alpha8);
    clip.fill(0);
    {
        // The painter ends with this block, before the clip is read.
        QPainter p(&clip);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(ctm.map(outline), Qt::black);
    }

    // The weave: each thread a band one unit wide, the vertical ones covering columns over a
    // range of rows, the horizontal ones rows over a range of columns.
    std::vector<float> vertical(w, 0.f), verticalRows(h, 0.f);
    std::vector<float> horizontal(h, 0.f), horizontalColumns(w, 0.f);
    const double across = std::abs(ctm.m11()), down = std::abs(ctm.m22());
    const QRectF &t = f.threadBounds; // y-up: top() is ymin
    // Threads are one unit wide and 3 apart, so their bands don't overlap, and a pixel's sum stays
    // within 1 even when several fall into it at a small scale.
    for (double x : verticalThreads(f)) {
        const double centre = ctm.m11() * x + ctm.dx();
        addCoverage(vertical, centre - across / 2, centre + across / 2);
    }
    addCoverage(verticalRows, ctm.m22() * (t.top() - 2) + ctm.dy(),
                ctm.m22() * (t.bottom() + 2) + ctm.dy());
    for (double y : horizontalThreads(f)) {
        const double centre = ctm.m22() * y + ctm.dy();
        addCoverage(horizontal, centre - down / 2, centre + down / 2);
    }
    addCoverage(horizontalColumns, ctm.m11() * t.left() + ctm.dx(),
                ctm.m11() * t.right() + ctm.dx());

    // The sheen from the fold's middle to the tip, as a table over its length.
    const QTransform toUser = ctm.inverted();
    const QPointF sheenAlong = f.c - f.m;
    // Dividing the projection by the squared length gives 0 at f.m and 1 at f.c.
    const double sheenLength = QPointF::dotProduct(sheenAlong, sheenAlong);
    auto sheenAt = [&](double x, double y) {
        return QPointF::dotProduct(toUser.map(QPointF(x, y)) - f.m, sheenAlong) / sheenLength;
    };
    const double sheenOrigin = sheenAt(0.5, 0.5);
    const double sheenPerX = sheenAt(1.5, 0.5) - sheenOrigin;
    const double sheenPerY = sheenAt(0.5, 1.5) - sheenOrigin;
    constexpr int sheenSteps = 1024;
    // One entry more than there are steps, so that a position of exactly 1 has its own: int(1 *
    // 1024 + 0.5) is 1024.
    std::vector<Pixel> sheen(sheenSteps + 1);
    const auto stops = flapSheenStops();
    for (int i = 0; i <= sheenSteps; ++i) {
        const QColor c = platform::colorAt(stops, double(i) / sheenSteps);
        const float a = float(c.alphaF());
        sheen[i] = {float(c.redF()) * a, float(c.greenF()) * a, float(c.blueF()) * a, a};
        for (float *v : {&sheen[i].r, &sheen[i].g, &sheen[i].b, &sheen[i].a})
            *v = std::round(*v * 255) / 255;
    }
    const QColor clothColor = flapClothColor();
    const float clothA = float(clothColor.alphaF());
    auto eightBits = [](float v) {
        return std::round(v * 255) / 255;
    };
    const Pixel cloth {eightBits(float(clothColor.redF()) * clothA),
                       eightBits(float(clothColor.greenF()) * clothA),
                       eightBits(float(clothColor.blueF()) * clothA), eightBits(clothA)};

    // Pixels are read and written as premultiplied 32-bit values, so the target must be in such a
    // format.
    auto *bits = reinterpret_cast<QRgb *>(target.bits());
    const qsizetype stride = target.bytesPerLine() / 4;
    for (int y = 0; y < h; ++y) {
        const uchar *clipRow = clip.constScanLine(y);
        QRgb *row = bits + y * stride;
        for (int x = 0; x < w; ++x) {
            if (clipRow[x] == 0)
                continue;
            const float m = clipRow[x] / 255.f;
            const QRgb d0 = row[x];
            Pixel d {qRed(d0) / 255.f, qGreen(d0) / 255.f, qBlue(d0) / 255.f, qAlpha(d0) / 255.f};

            // The mirrored picture, faint, multiplied in.
            const double su = sourceOrigin.x() + x * sourcePerX.x() + y * sourcePerY.x();
            const double sv = sourceOrigin.y() + x * sourcePerX.y() + y * sourcePerY.y();
            const int x0 = std::clamp(int(std::floor(su)), 0, sw - 1);
            const int y0 = std::clamp(int(std::floor(sv)), 0, sh - 1);
            // In the last column or row the second sample is the first again, so no read leaves
            // the picture.
            const int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const float fx = float(std::clamp(su - std::floor(su), 0.0, 1.0));
            const float fy = float(std::clamp(sv - std::floor(sv), 0.0, 1.0));
            const QRgb p00 = sourceBits[y0 * sourceStride + x0];
            const QRgb p01 = sourceBits[y0 * sourceStride + x1];
            const QRgb p10 = sourceBits[y1 * sourceStride + x0];
            const QRgb p11 = sourceBits[y1 * sourceStride + x1];
            auto mix = [&](int shift) {
                const float top = ((p00 >> shift) & 255) * (1 - fx) + ((p01 >> shift) & 255) * fx;
                const float bottom
                    = ((p10 >> shift) & 255) * (1 - fx) + ((p11 >> shift) & 255) * fx;
                return (top * (1 - fy) + bottom * fy) / 255.f;
            };
            // Opacity and coverage scale all four channels alike, which keeps s premultiplied.
            const float k = float(flapBackAlpha) * m;
            const Pixel s {mix(16) * k, mix(8) * k, mix(0) * k, mix(24) * k};
            // White leaves an opaque body as it is: with every channel of s equal to k, this gives
            // k * d + d * (1 - k) = d. Black takes away the share k.
            d = {s.r * d.r + s.r * (1 - d.a) + d.r * (1 - s.a),
                 s.g * d.g + s.g * (1 - d.a) + d.g * (1 - s.a),
                 s.b * d.b + s.b * (1 - d.a) + d.b * (1 - s.a), s.a + d.a * (1 - s.a)};

            // Each stage lands in 8 bits, as it does when the stages are painted one by one.
            auto settle = [&] {
                d = {std::round(d.r * 255) / 255, std::round(d.g * 255) / 255,
                     std::round(d.b * 255) / 255, std::round(d.a * 255) / 255};
            };
            settle();
            auto over = [&](const Pixel &c, float coverage) {
                const float a = c.a * coverage;
                d = {c.r * coverage + d.r * (1 - a), c.g * coverage + d.g * (1 - a),
                     c.b * coverage + d.b * (1 - a), a + d.a * (1 - a)};
            };
            // Multiplying by black leaves only the part the thread doesn't cover, so no colour
            // term is needed.
            auto darken = [&](float a) {
                d = {d.r * (1 - a), d.g * (1 - a), d.b * (1 - a), a + d.a * (1 - a)};
            };
            over(cloth, m);
            settle();
            // A column's share times a row's share is the covered area only because the transform
            // has no turn.
            darken(float(verticalThreadAlpha) * vertical[x] * verticalRows[y] * m);
            settle();
            const double along = sheenOrigin + x * sheenPerX + y * sheenPerY;
            // Beyond the fold line or the tip there is no sheen, and the test also keeps the index
            // within the table.
            if (along >= 0 && along <= 1) {
                over(sheen[int(along * sheenSteps + 0.5)], m);
                settle();
            }
            // These threads go on after the sheen, so it doesn't lighten them. No settle()
            // follows, as the final conversion rounds.
            darken(float(horizontalThreadAlpha) * horizontal[y] * horizontalColumns[x] * m);

            auto byte = [](float v) {
                return std::clamp(int(v * 255 + 0.5f), 0, 255);
            };
            row[x] = qRgba(byte(d.r), byte(d.g), byte(d.b), byte(d.a));
        }
    }
    return true;
}
