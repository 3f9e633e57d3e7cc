/*
 * Walks 32-bit premultiplied pixels row by row, either compositing a frame over a picture or
 * collecting its sufficiently opaque pixels into a region. Neither function keeps state between
 * calls.
 */
#include "backdrop.h"

#include "pixel_arithmetic.h"

#include <vector>

namespace paint {

void layOverBackdrop(const QImage &frame, const QImage &backdrop, const QRegion &region,
                     QImage &target)
{
    // Cut to all three images, so that no row or column below can fall outside one of them.
    const QRegion inside = region & frame.rect() & backdrop.rect() & target.rect();
    for (const QRect &r : inside) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto *source = reinterpret_cast<const QRgb *>(frame.constScanLine(y)) + r.left();
            const auto *below
                = reinterpret_cast<const QRgb *>(backdrop.constScanLine(y)) + r.left();
            auto *out = reinterpret_cast<QRgb *>(target.scanLine(y)) + r.left();
            int x = 0;
            // Four at a time, then the remainder singly: a width of 10 takes two rounds and two
            // single pixels.
            for (; x + 4 <= r.width(); x += 4) {
                for (int k = 0; k < 4; ++k)
                    out[x + k] = below[x + k] | 0xff000000;
                over4(out + x, source + x);
            }
            for (; x < r.width(); ++x)
                out[x] = over(source[x], below[x] | 0xff000000);
        }
    }
}

QRegion visiblePixels(const QImage &frame, int minimumAlpha, const QRect &within)
{
    const QRect area = within & frame.rect();
    const int end = area.left() + area.width();
    // Alpha is compared in place in the top byte, so the pixels need no shifting.
    const uint least = uint(minimumAlpha) << 24;
    std::vector<QRect> rects;
    // The runs of the band being grown, and where in rects it starts.
    std::vector<std::pair<int, int>> band;
    std::vector<std::pair<int, int>> row;
    std::size_t bandStart = 0;
    for (int y = area.top(); y < area.top() + area.height(); ++y) {
        row.clear();
        const auto *pixels = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = area.left(); x < end;) {
            while (x < end && (pixels[x] & 0xff000000) < least)
                ++x;
            const int start = x;
            while (x < end && (pixels[x] & 0xff000000) >= least)
                ++x;
            if (x > start)
                row.emplace_back(start, x);
        }
        // Runs of 5 to 9 on rows 3 and 4 become one rectangle. An empty row empties the band, so
        // equal rows on either side of a gap stay apart.
        if (!row.empty() && row == band) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
            continue;
        }
        band = row;
        bandStart = rects.size();
        for (const auto &[left, right] : row)
            rects.emplace_back(QPoint(left, y), QPoint(right - 1, y));
    }
    QRegion region;
    // setRects needs rectangles ordered by row, then column, without overlap, and equal heights
    // within a band; the scan yields just that.
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

} // namespace paint
