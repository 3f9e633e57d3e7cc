#include "paint/pixel_arithmetic.h"
#include "paint/transformed_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Blocks of unrelated colours with hard edges, some see-through: where a sample's weights or
// position are off, neighbouring pixels differ by far more than a level.
QImage blocks(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(7);
    for (int y = 0; y < h; y += 3) {
        for (int x = 0; x < w; x += 3) {
            const QRgb colour = qPremultiply(random.generate() | 0xc0000000u);
            for (int dy = 0; dy < 3 && y + dy < h; ++dy) {
                for (int dx = 0; dx < 3 && x + dx < w; ++dx)
                    image.setPixel(x + dx, y + dy, colour);
            }
        }
    }
    return image;
}

struct Placement
{
    const char *name;
    double scaleX, scaleY, turn;
    bool cornersCut = false; // the painter clipped to the quad with its corners cut off
};

// Painted by the painter with its smooth transform, clipped to the same quad, and directly: away
// from the quad's antialiased edges the two agree to the level, but for the few pixels where the
// painter's pieces of a row begin at another column. Where the painter's clip cuts the quad's
// corners, told so, the rows are sampled as it samples them inside the clip.
TEST(TransformedImage, SamplesAsThePainterDoes)
{
    const QImage picture = blocks(420, 260);
    const Placement placements[] = {
        {"smaller", 0.981, 0.987, 0},
        {"larger", 1.37, 1.21, 0},
        {"turned a little", 0.981, 0.987, 0.0004},
        {"turned", 0.94, 0.97, 0.05},
        {"turned, its corners cut", 0.94, 0.97, 0.05, true},
    };
    for (const Placement &c : placements) {
        SCOPED_TRACE(c.name);
        QTransform toTarget = QTransform::fromTranslate(-6.3, -4.2);
        toTarget.scale(c.scaleX, c.scaleY);
        toTarget.rotateRadians(c.turn);
        // The quad: a rectangle inside the picture, turned with it.
        const QRectF rect(21.3, 17.7, 360.4, 210.2);
        const QPolygonF quad = toTarget.map(QPolygonF(rect));
        const double cut = c.cornersCut ? 70 : 0;
        const QPolygonF clipped = toTarget.map(
            QPolygonF({rect.topLeft() + QPointF(cut, 0), rect.topRight() - QPointF(cut, 0),
                       rect.topRight() + QPointF(0, cut), rect.bottomRight() - QPointF(0, cut),
                       rect.bottomRight() - QPointF(cut, 0), rect.bottomLeft() + QPointF(cut, 0),
                       rect.bottomLeft() - QPointF(0, cut), rect.topLeft() + QPointF(0, cut)}));
        const QSize size(560, 360);

        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter p(&painted);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addPolygon(clipped);
            clip.closeSubpath();
            p.setClipPath(clip);
            p.setTransform(toTarget);
            p.drawImage(QPointF(0, 0), picture);
        }
        QImage direct(size, QImage::Format_ARGB32_Premultiplied);
        direct.fill(qRgba(1, 2, 3, 4)); // every pixel is to be written
        const paint::ConvexCoverage shape(quad), clip(clipped);
        paint::paintTransformedRows(direct, 0, size.height(), picture, toTarget, shape,
                                       c.cornersCut ? &clip : nullptr);

        int compared = 0, differing = 0, largest = 0;
        const paint::ConvexCoverage &coverage = clip;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (shape.at(x + 0.5, y + 0.5) == 0) {
                    ASSERT_EQ(direct.pixel(x, y), 0u) << x << "," << y;
                    continue;
                }
                // Two pixels clear of every edge.
                if (coverage.at(x + 0.5 - 2, y + 0.5) < 1 || coverage.at(x + 2.5, y + 0.5) < 1
                    || coverage.at(x + 0.5, y - 1.5) < 1 || coverage.at(x + 0.5, y + 2.5) < 1)
                    continue;
                ++compared;
                const QRgb a = painted.pixel(x, y), b = direct.pixel(x, y);
                if (a == b)
                    continue;
                ++differing;
                for (int shift = 0; shift < 32; shift += 8)
                    largest = std::max(largest,
                                       std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
            }
        }
        EXPECT_GT(compared, 50000);
        EXPECT_LE(differing, compared / 1000) << differing << " of " << compared;
        // One step of the painter's coarser weights at most.
        EXPECT_LE(largest, 16);
    }
}

// Coverage runs from none outside to all inside; a row's inside columns are those wholly
// covered, and beyond its touched ones there is none.
TEST(ConvexCoverage, BoundsItsRows)
{
    const paint::ConvexCoverage square(
        QPolygonF {QPointF(10, 10), QPointF(30.5, 10), QPointF(30.5, 20), QPointF(10, 20)});
    EXPECT_DOUBLE_EQ(square.at(20.5, 15.5), 1);
    EXPECT_DOUBLE_EQ(square.at(8.5, 15.5), 0);
    EXPECT_DOUBLE_EQ(square.at(30.5, 15.5), 0.5);
    EXPECT_DOUBLE_EQ(square.at(10.5, 10.5), 1);
    EXPECT_EQ(square.inside(15.5, 100), std::pair(10, 29));
    const auto [left, right] = square.touched(15.5, 100);
    EXPECT_LE(left, 10);
    EXPECT_GE(right, 30);
    EXPECT_EQ(square.at(left - 0.5, 15.5), 0);
    EXPECT_EQ(square.at(right + 1.5, 15.5), 0);
    // Cut to the target's width; a row above the quad has none.
    EXPECT_EQ(square.inside(15.5, 20), std::pair(10, 19));
    const auto [first, last] = square.inside(5.5, 100);
    EXPECT_GT(first, last);
}

// The runs of see-through pixels in a row, found sixteen at a time, begin and end where they do
// pixel by pixel: at the row's ends, at block boundaries, one pixel long, or the whole row.
TEST(PixelRuns, FoundWhereTheyAre)
{
    const struct
    {
        const char *name;
        std::vector<std::pair<int, int>> showing; // from, to (excluded)
        int width;
    } rows[] = {
        {"none", {}, 40},
        {"all", {{0, 40}}, 40},
        {"at both ends", {{0, 1}, {39, 40}}, 40},
        {"across a block boundary", {{14, 18}}, 40},
        {"ending a block", {{15, 16}, {31, 32}}, 40},
        {"shorter than a block", {{3, 9}}, 12},
        {"one pixel each", {{5, 6}, {7, 8}, {20, 21}}, 37},
    };
    for (const auto &row : rows) {
        std::vector<QRgb> pixels(size_t(row.width), qRgba(10, 20, 30, 255));
        for (auto [from, to] : row.showing) {
            for (int x = from; x < to; ++x)
                pixels[size_t(x)] = qRgba(1, 2, 3, 200 - x);
        }
        std::vector<std::pair<int, int>> found;
        for (int x = paint::nextShowing(pixels.data(), 0, row.width); x < row.width;
             x = paint::nextShowing(pixels.data(), x, row.width)) {
            const int end = paint::nextOpaque(pixels.data(), x, row.width);
            found.emplace_back(x, end);
            x = end;
        }
        EXPECT_EQ(found, row.showing) << row.name;
    }
}

} // namespace
