/*
 * Checks the two halves of drawing a translucent frame without a compositor: blending its pixels
 * over a backdrop, and finding which pixels are dense enough to count as visible. Blending is held
 * first to values worked out by hand, then to QPainter on random pixels. The visible region is
 * held to block shapes with known answers, then to a soft frame tested pixel by pixel. Images are
 * premultiplied throughout, so colour channels are compared as stored.
 */
#include "paint/backdrop.h"

#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <random>

using paint::layOverBackdrop;
using paint::visiblePixels;

namespace {

// The fill takes the pixel value as it stands, so callers must pass a premultiplied one:
// half-transparent red is 0x80800000, not 0x80ff0000.
QImage filled(QSize size, QRgb pixel)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(pixel);
    return image;
}

// A frame as the rug's are: an antialiased opaque body, a soft shadow fading out around it, a
// translucent hole and clear elsewhere.
QImage softFrame(QSize size)
{
    QImage frame = filled(size, 0);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shadow(QPointF(size.width() / 2.0, size.height() / 2.0 + 3),
                           size.height() / 2.0);
    shadow.setColorAt(0, QColor(0, 0, 0, 128));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(frame.rect(), shadow);
    painter.setBrush(QColor(180, 40, 50));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(
        QRectF(size.width() * 0.2, size.height() * 0.25, size.width() * 0.6, size.height() * 0.45));
    // DestinationOut keeps the share of the body that the brush leaves: 255 - 150 = 105 alpha
    // inside the hole. That is dense enough for a least alpha of 1 or 4 but not for 128 or 255, so
    // the same frame gives regions with and without a hole.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRect(QRectF(size.width() * 0.45, size.height() * 0.4, 7, 5));
    return frame;
}

TEST(LayOverBackdrop, BlendsEachPixelAsThePainterDoesAndComesOutOpaque)
{
    // The expected value is frame + backdrop * (255 - frame alpha) / 255 for each channel. The
    // faint edge has alpha 4, which leaves 255 * 251 / 255 = 251 of the white; adding its own 2
    // gives 253, or 0xfd.
    struct Case
    {
        const char *name;
        QRgb frame;
        QRgb backdrop;
        QRgb expected;
    } cases[] = {
        {"clear shows the backdrop", 0x00000000, 0xff3a6ea5, 0xff3a6ea5},
        {"opaque hides it", 0xffb42832, 0xff3a6ea5, 0xffb42832},
        {"half a black shadow darkens it by half", 0x80000000, 0xffffffff, 0xff7f7f7f},
        {"a translucent colour adds to what it leaves", 0x80800000, 0xff0000ff, 0xff80007f},
        // A picture read from a depth-24 root carries no alpha: it is taken as opaque.
        {"a backdrop without alpha", 0x00000000, 0x003a6ea5, 0xff3a6ea5},
        {"a faint edge over white", 0x04020202, 0xffffffff, 0xfffdfdfd},
    };
    // Seven wide: four pixels at a time and three alone.
    const QSize size(7, 1);
    for (const Case &c : cases) {
        // The old content has alpha 0x12 while every expected pixel is opaque, so a pixel left
        // unwritten, or blended with what the target held, cannot pass.
        QImage target = filled(size, 0x12345678);
        layOverBackdrop(filled(size, c.frame), filled(size, c.backdrop), QRect(QPoint(), size),
                        target);
        for (int x = 0; x < size.width(); ++x)
            EXPECT_EQ(target.pixel(x, 0), c.expected) << c.name << " at " << x;
    }
}

TEST(LayOverBackdrop, MatchesThePainterOverTheBackdropInTheRegionAndLeavesTheRest)
{
    const QSize size(61, 23);
    std::mt19937 random(7);
    QImage frame = filled(size, 0);
    QImage backdrop = filled(size, 0);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The colour is premultiplied with its own alpha, because a channel larger than the
            // alpha would not be a valid pixel for the painter to serve as reference. The backdrop
            // is forced opaque, so every expected pixel is opaque too.
            const int a = int(random() % 256);
            frame.setPixel(x, y,
                           qPremultiply(qRgba(int(random() % 256), int(random() % 256),
                                              int(random() % 256), a)));
            backdrop.setPixel(x, y, 0xff000000 | (random() & 0xffffff));
        }
    }
    QImage expected = backdrop;
    QPainter(&expected).drawImage(0, 0, frame);

    // Two bands with different left edges and a gap at rows 11 to 13. The second ends at column 60
    // and row 22, the last of the image, so blending right up to its sides is covered as well.
    const QRegion region = QRegion(3, 2, 40, 9) | QRegion(10, 14, 51, 9);
    const QRgb untouched = 0x12345678;
    QImage target = filled(size, untouched);
    layOverBackdrop(frame, backdrop, region, target);
    // Mismatches are counted and checked once at the end, which keeps a broken blend from
    // reporting more than a thousand pixels one by one.
    int wrong = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb want = region.contains(QPoint(x, y)) ? expected.pixel(x, y) : untouched;
            wrong += target.pixel(x, y) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(VisiblePixels, IsTheFramesPixelsOfAtLeastTheLeastAlpha)
{
    const QSize size(40, 30);
    // The blocks are painted in order over a clear frame, later ones on top. The least alpha is
    // inclusive: a row of alpha 4 with a least of 4 is expected in the region, while alpha 3 is
    // not.
    struct Case
    {
        const char *name;
        std::vector<std::pair<QRect, QRgb>> blocks;
        int minimumAlpha;
        QRegion expected;
    } cases[] = {
        {"clear", {}, 1, QRegion()},
        {"one block", {{QRect(5, 6, 10, 4), 0xff102030}}, 1, QRect(5, 6, 10, 4)},
        {"the whole frame", {{QRect(0, 0, 40, 30), 0xff000000}}, 255, QRect(0, 0, 40, 30)},
        {"two beside each other in the same rows",
         {{QRect(2, 3, 5, 6), 0xff000000}, {QRect(20, 3, 4, 6), 0xff000000}},
         1,
         QRegion(2, 3, 5, 6) | QRegion(20, 3, 4, 6)},
        {"an L",
         {{QRect(2, 2, 3, 10), 0xff000000}, {QRect(2, 9, 12, 3), 0xff000000}},
         1,
         QRegion(2, 2, 3, 10) | QRegion(2, 9, 12, 3)},
        {"a faint shadow below the least is left out",
         {{QRect(0, 0, 40, 30), 0x03000000}, {QRect(10, 10, 5, 5), 0x80000000}},
         4,
         QRect(10, 10, 5, 5)},
        {"as is one just at it", {{QRect(0, 20, 40, 1), 0x04000000}}, 4, QRect(0, 20, 40, 1)},
        {"touching the right edge", {{QRect(35, 0, 5, 30), 0xff000000}}, 1, QRect(35, 0, 5, 30)},
    };
    for (const Case &c : cases) {
        QImage frame = filled(size, 0);
        // The painter premultiplies the colour it is given, so the stored form is turned back into
        // a plain colour first.
        for (const auto &[rect, pixel] : c.blocks)
            QPainter(&frame).fillRect(rect, QColor::fromRgba(qUnpremultiply(pixel)));
        EXPECT_EQ(visiblePixels(frame, c.minimumAlpha), c.expected) << c.name;
    }
}

// On a frame with soft edges, a pixel is in the region exactly when it is dense enough, and the
// region is well formed: operations on it give what they give on the one Qt builds itself.
TEST(VisiblePixels, HoldsEveryDenseEnoughPixelOfASoftFrameAndNoOther)
{
    for (const QSize size : {QSize(120, 80), QSize(61, 37)}) {
        const QImage frame = softFrame(size);
        for (int least : {1, 4, 128, 255}) {
            const QRegion region = visiblePixels(frame, least);
            // The reference region grows by one-pixel rectangles, leaving the merging to Qt. It is
            // compared by symmetric difference, which is empty when the areas match however they
            // are split into rectangles.
            QRegion built;
            int wrong = 0;
            for (int y = 0; y < frame.height(); ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    const bool dense = qAlpha(frame.pixel(x, y)) >= least;
                    wrong += dense != region.contains(QPoint(x, y));
                    if (dense)
                        built |= QRect(x, y, 1, 1);
                }
            }
            EXPECT_EQ(wrong, 0) << "least " << least;
            // Equal areas; Qt's own union keeps more rectangles for it.
            EXPECT_TRUE((region ^ built).isEmpty()) << "least " << least;
            EXPECT_LE(region.rectCount(), built.rectCount()) << "least " << least;
            // Subtracting a full-height strip makes Qt work through the region's rectangles, which
            // goes wrong if they are out of order or overlap even where contains() answers
            // correctly.
            const QRegion cut(size.width() / 3, 0, 9, size.height());
            EXPECT_TRUE(((region - cut) ^ (built - cut)).isEmpty()) << "least " << least;
            EXPECT_EQ(region.boundingRect(), built.boundingRect()) << "least " << least;
            // A part looked at alone is that part of the whole.
            for (const QRect part : {QRect(0, 0, 17, 9), QRect(size.width() / 2 - 5, 10, 30, 40),
                                     QRect(size.width() - 3, 0, 10, size.height())}) {
                // Parts may reach past the frame: the last one starts three columns from the right
                // edge and is ten wide. Nothing beyond the frame may turn up in the result.
                EXPECT_TRUE((visiblePixels(frame, least, part) ^ (region & part)).isEmpty())
                    << "least " << least << " in " << part.x() << "," << part.y();
            }
        }
    }
}

} // namespace
