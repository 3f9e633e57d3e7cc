/*
 * Checks the rug's layout arithmetic and the scaling of pixel regions against figures worked out
 * by hand. The rectangle and corner tests share one 620 x 384.4 example, so the corners must be
 * those of the rectangle the first table expects; the region test stands apart.
 */
#include "render/pixel_region.h"
#include "render/rug_geometry.h"

#include <gtest/gtest.h>

namespace {

struct RectCase
{
    QSizeF bounds;
    double aspect;
    QRectF rug;
};

TEST(RugGeometry, RugRectangleFitsTheAspectInsideTheMargin)
{
    // In the first row a margin of 36 on each side leaves 548 of 620, 548 x 9 / 16 is 308.25, and
    // (384.4 - 308.25) / 2 gives y 38.075. Bounds no larger than the margins give an empty
    // rectangle at their centre.
    const RectCase cases[] = {
        {{620, 384.4}, 16.0 / 9.0, {36, 38.075, 548, 308.25}},
        {{1000, 300}, 16.0 / 9.0, {297.0 + 1.0 / 3.0, 36, 405.0 + 1.0 / 3.0, 228}},
        {{472, 272}, 2, {36, 36, 400, 200}},
        {{72, 300}, 16.0 / 9.0, {36, 150, 0, 0}},
        {{60, 40}, 16.0 / 9.0, {30, 20, 0, 0}},
    };
    for (const RectCase &c : cases) {
        const QRectF r = rugRect(c.bounds, c.aspect);
        EXPECT_NEAR(r.x(), c.rug.x(), 1e-9) << c.bounds.width() << "x" << c.bounds.height();
        EXPECT_NEAR(r.y(), c.rug.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.rug.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.rug.height(), 1e-9);
    }
}

TEST(RugGeometry, CornersRunAnticlockwiseFromLowerLeft)
{
    const auto corners = cornerGeometry({620, 384.4}, 16.0 / 9.0);
    const QPointF points[] = {{36, 38.075}, {584, 38.075}, {584, 346.325}, {36, 346.325}};
    // Each dx, dy pair points from its corner into the rug, with y growing upwards.
    const double dx[] = {1, -1, -1, 1};
    const double dy[] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].point.x(), points[i].x(), 1e-9) << i;
        EXPECT_NEAR(corners[i].point.y(), points[i].y(), 1e-9) << i;
        EXPECT_EQ(corners[i].dx, dx[i]);
        EXPECT_EQ(corners[i].dy, dy[i]);
    }
}

} // namespace

// Both ways round outwards: every pixel a rectangle touches is in its scaled region.
TEST(PixelRegion, ScalesOutwards)
{
    // At 1.5 the span 3 to 5 becomes 4.5 to 7.5, which widens to 4 to 8: x 4, width 4.
    const struct
    {
        QRect from;
        qreal ratio;
        QRect device;
        QRect logical;
    } cases[] = {
        {QRect(10, 20, 30, 40), 1, QRect(10, 20, 30, 40), QRect(10, 20, 30, 40)},
        {QRect(10, 20, 30, 40), 2, QRect(20, 40, 60, 80), QRect(5, 10, 15, 20)},
        {QRect(1, 1, 1, 1), 1.5, QRect(1, 1, 2, 2), QRect(0, 0, 2, 2)},
        {QRect(3, 0, 2, 1), 1.5, QRect(4, 0, 4, 2), QRect(2, 0, 2, 1)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(logicalToDevice(QRegion(c.from), c.ratio), QRegion(c.device)) << c.ratio;
        EXPECT_EQ(deviceToLogical(QRegion(c.from), c.ratio), QRegion(c.logical)) << c.ratio;
    }
}
