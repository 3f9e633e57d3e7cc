/*
 * Checks the geometry behind the rug drawing against worked numbers, without painting anything. A
 * scene of bounds and lifts goes through foldGeometry, whose total lift feeds rugShadow; the
 * outline, band and flop tests call their functions directly. Coordinates have y up, and corners
 * run anticlockwise from 0 at the lower left, an order that lifts, folds and outline points share.
 */
#include "render/fold_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double eps = 1e-9;

// Aspect and picture bounds stay at the scene's defaults; the expected short side depends on that,
// being 548 * 9 / 16 = 308.25.
RugScene sceneWith(std::array<double, 4> lifts, double settle = 0)
{
    RugScene s;
    s.bounds = QSizeF(620, 384.4);
    s.lifts = lifts;
    s.settle = settle;
    return s;
}

void expectPoint(QPointF actual, QPointF expected, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps) << what;
    EXPECT_NEAR(actual.y(), expected.y(), eps) << what;
}

TEST(FoldGeometry, FoldDistancesAndShadowFollowTheLifts)
{
    struct Case
    {
        std::array<double, 4> lifts;
        std::array<double, 4> folds;
        double total;
        double shadowDrop;
        double shadowBlur;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A fold is 0.46 of the short side times the lift: 0.35 * 0.46 * 308.25 = 49.62825. The
    // shadow's offset is -4 - 3 * total and its blur 18 + 10 * total, so a total of 1.14 gives
    // -7.42 and 29.4.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, -4, 18},
        {{0.35, 0, 0, 0}, {49.62825, 0, 0, 0}, 0.35, -5.05, 21.5},
        {{0, 0.14, 1.0, 0}, {0, 19.8513, 141.795, 0}, 1.14, -7.42, 29.4},
        {{1, 0, 0, 0.14}, {141.795, 0, 0, 19.8513}, 1.14, -7.42, 29.4},
        {{0.85, 0.85, 0.85, 0.85}, {120.52575, 120.52575, 120.52575, 120.52575}, 3.4, -14.2, 52},
        // Negative and undefined lifts count as flat.
        {{-0.3, nan, 0.35, -1}, {0, 0, 49.62825, 0}, 0.35, -5.05, 21.5},
    };
    for (const Case &c : cases) {
        const FoldGeometry g = foldGeometry(sceneWith(c.lifts));
        EXPECT_NEAR(g.shortSide, 308.25, eps);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(g.folds[i], c.folds[i], 1e-9) << "corner " << i << " total " << c.total;
        EXPECT_NEAR(g.totalLift, c.total, eps);
        const ShadowShape shadow = rugShadow(g.totalLift);
        EXPECT_NEAR(shadow.offset.x(), 0, eps);
        EXPECT_NEAR(shadow.offset.y(), c.shadowDrop, eps) << c.total;
        EXPECT_NEAR(shadow.blur, c.shadowBlur, eps) << c.total;
    }
}

TEST(FoldGeometry, OutlineCutsEachCornerAtItsFoldDistance)
{
    const QRectF rug(36, 38.075, 548, 308.25);
    const auto flat = rugOutline(rug, {0, 0, 0, 0});
    const QPointF corners[] = {{36, 38.075}, {584, 38.075}, {584, 346.325}, {36, 346.325}};
    // A flat corner gives two coincident points: no cut.
    const QPointF flatExpected[] = {corners[0], corners[1], corners[1], corners[2],
                                    corners[2], corners[3], corners[3], corners[0]};
    for (int i = 0; i < 8; ++i)
        expectPoint(flat[i], flatExpected[i], "flat");

    // Four different distances tell the corners apart. The points start on the lower edge at 36 +
    // 49.62825 = 85.62825 and end on the left edge at 38.075 + 49.62825 = 87.70325, both cut from
    // corner 0.
    const auto cut = rugOutline(rug, {49.62825, 10, 20, 30});
    const QPointF cutExpected[]
        = {{85.62825, 38.075}, {574, 38.075}, {584, 48.075}, {584, 326.325},
           {564, 346.325},     {66, 346.325}, {36, 316.325}, {36, 87.70325}};
    for (int i = 0; i < 8; ++i)
        expectPoint(cut[i], cutExpected[i], "cut");
}

TEST(FoldGeometry, BandRunsFromTheFoldLineToTheTip)
{
    const auto corners = cornerGeometry({620, 384.4}, 16.0 / 9.0);
    const FoldBand zero = foldBand(corners[0], 49.62825);
    expectPoint(zero.start, {60.814125, 62.889125}, "start");
    expectPoint(zero.end, {85.62825, 87.70325}, "end");
    // From the upper right corner the band runs down and left, so its offsets are subtracted: half
    // the fold, 70.8975, at the start and all of it at the end.
    const FoldBand two = foldBand(corners[2], 141.795);
    expectPoint(two.start, {584 - 70.8975, 346.325 - 70.8975}, "start 2");
    expectPoint(two.end, {442.205, 204.53}, "end 2");
}

TEST(FoldGeometry, FlopScalesAndTurnsAboutTheCentre)
{
    const QSizeF bounds(620, 384.4);
    const QPointF centre(310, 192.2);
    EXPECT_TRUE(settleTransform(bounds, 0).isIdentity());
    struct Case
    {
        double flop, scale, angle;
    };
    for (const Case c : {Case {0.2, 1.0024, 0.0008}, Case {-0.2, 0.9976, -0.0008}}) {
        // Each unit of flop adds 0.012 to the scale and 0.004 radians to the turn, so 0.2 gives
        // 1.0024 and 0.0008.
        const QTransform t = settleTransform(bounds, c.flop);
        expectPoint(t.map(centre), centre, "centre stays");
        const QPointF moved = t.map(centre + QPointF(100, 0)) - centre;
        EXPECT_NEAR(std::hypot(moved.x(), moved.y()), 100 * c.scale, 1e-9);
        // Anticlockwise for a positive flop, y being up.
        EXPECT_NEAR(std::atan2(moved.y(), moved.x()), c.angle, 1e-12);
    }
}

} // namespace
