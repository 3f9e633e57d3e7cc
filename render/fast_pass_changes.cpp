#include "fast_rug_pass.h"

#include <algorithm>
#include <limits>

namespace {

// The rectangles, pairs of them replaced by the rectangle that bounds both, the pair that adds
// the least area first, until at most `most` are left.
std::vector<QRect> fewRectangles(std::vector<QRect> rects, size_t most)
{
    std::erase_if(rects, [](const QRect &r) { return r.isEmpty(); });
    const auto area = [](const QRect &r) { return qint64(r.width()) * r.height(); };
    while (rects.size() > most) {
        size_t first = 0, second = 1;
        qint64 least = std::numeric_limits<qint64>::max();
        for (size_t i = 0; i < rects.size(); ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const qint64 added = area(rects[i] | rects[j]) - area(rects[i]) - area(rects[j])
                    + area(rects[i] & rects[j]);
                if (added < least) {
                    least = added;
                    first = i;
                    second = j;
                }
            }
        }
        rects[first] |= rects[second];
        rects.erase(rects.begin() + qsizetype(second));
    }
    return rects;
}

} // namespace

void FastRugPass::noteChanged(bool first, bool placed, const std::array<double, 4> &before,
                              const std::array<double, 4> &lifts,
                              const std::vector<std::vector<QRect>> &shadedSpans)
{
    const QRect whole(QPoint(0, 0), frameSize);
    std::array<QRect, 4> reached;
    for (const Cut &cut : cuts)
        reached[cut.corner] |= cut.reach;
    for (const BandPiece &piece : bandPieces)
        reached[piece.shape.corner] |= piece.shape.reach;
    QRect extent(base.origin, base.image.size());
    for (int i = 0; i < 4; ++i) {
        reached[i] |= laid[i].rect;
        extent |= reached[i];
    }
    std::vector<QRect> rects;
    if (first) {
        rects = {whole};
    } else if (placed) {
        rects = {shownExtent, extent};
    } else {
        for (int i = 0; i < 4; ++i) {
            if (before[i] != lifts[i])
                rects.insert(rects.end(), {shownCorners[i], reached[i]});
        }
        const std::vector<QRect> shaded = coverOf(shadedSpans, frameSize);
        rects.insert(rects.end(), shaded.begin(), shaded.end());
    }
    // Each rectangle costs a request to the display: a few, a little larger, cost less.
    changed = QRegion();
    for (const QRect &r : fewRectangles(std::move(rects), 16))
        changed += r & whole;
    shownCorners = reached;
    shownExtent = extent;
}

std::vector<QRect> FastRugPass::coverOf(const std::vector<std::vector<QRect>> &spans, QSize size)
{
    // The tiles the spans touch, a run of them in a tile row joined to a rectangle above where
    // their ends lie within two tiles of each other: a picture's translucent edges then take a
    // few tall rectangles rather than one a row. The tiles are low, as such an edge along a row
    // is a row or two high.
    constexpr int tileWidth = 16, tileHeight = 4;
    const int columns = (size.width() + tileWidth - 1) / tileWidth;
    const int rows = (size.height() + tileHeight - 1) / tileHeight;
    std::vector<uchar> touched;
    for (const std::vector<QRect> &band : spans) {
        for (const QRect &span : band) {
            touched.resize(size_t(columns) * rows);
            uchar *row = &touched[size_t(span.top() / tileHeight) * columns];
            std::fill(row + span.left() / tileWidth, row + span.right() / tileWidth + 1, uchar(1));
        }
    }
    if (touched.empty())
        return {};
    // A rectangle stays open across a few tile rows that touch nothing under it.
    constexpr int skipped = 8;
    std::vector<QRect> done, open; // in tiles
    for (int y = 0; y < rows; ++y) {
        const uchar *row = &touched[size_t(y) * columns];
        for (int x = 0; x < columns; ++x) {
            if (!row[x])
                continue;
            const int from = x;
            while (x + 1 < columns && row[x + 1])
                ++x;
            const QRect run(QPoint(from, y), QPoint(x, y));
            auto above = std::find_if(open.begin(), open.end(), [&](const QRect &o) {
                return o.bottom() < y && std::abs(o.left() - from) <= 2
                    && std::abs(o.right() - x) <= 2;
            });
            if (above != open.end())
                *above |= run;
            else
                open.push_back(run);
        }
        const auto finished = std::stable_partition(
            open.begin(), open.end(), [&](const QRect &o) { return o.bottom() + skipped > y; });
        done.insert(done.end(), finished, open.end());
        open.erase(finished, open.end());
    }
    done.insert(done.end(), open.begin(), open.end());
    for (QRect &r : done)
        r = QRect(QPoint(r.left() * tileWidth, r.top() * tileHeight),
                  QPoint((r.right() + 1) * tileWidth - 1, (r.bottom() + 1) * tileHeight - 1));
    return done;
}
