/*
 * Checks the geometry of a folded-over rug corner against worked numbers: the flap's points,
 * curves, shadow and threads, its outline, and the transform that draws its back. Each test takes
 * the corners from cornerGeometry and passes one on with a fold length s, and the flap itself also
 * needs a lift. Coordinates are y-up, so a rectangle's top() is its smallest y.
 */
#include "render/flap_geometry.h"

#include <gtest/gtest.h>

namespace {

constexpr double eps = 1e-9;

void expectPoint(QPointF actual, QPointF expected, const std::string &what)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps) << what;
    EXPECT_NEAR(actual.y(), expected.y(), eps) << what;
}

// A and B lie s from the corner along its two sides, and C, the tip, lies s along both. For corner
// 0 at (36, 38.075) with s 49.62825, that puts A at x 85.62825 and B at y 87.70325.
struct FlapCase
{
    int corner;
    double s;
    double lift;
    double bulge;
    QPointF a, c, b, controlAC, controlCB, shadowOffset;
    double shadowBlur, creaseAlpha;
    QRectF threads; // y-up: top() is ymin
    size_t vertical, horizontal;
    QPointF darkStart, darkEnd;
};

TEST(FlapGeometry, CornersZeroAndTwo)
{
    const auto corners = cornerGeometry({620, 384.4}, 16.0 / 9.0);
    // Corner 2 is diagonally opposite corner 0, so its offsets run the other way: A lies at 584 -
    // 141.795 = 442.205, and the shadow offset turns negative.
    const FlapCase cases[] = {
        {0,
         49.62825,
         0.35,
         1.115,
         {85.62825, 38.075},
         {85.62825, 87.70325},
         {36, 87.70325},
         {91.33549875, 58.918865},
         {56.843865, 93.41049875},
         {6.15, 6.15},
         15.7,
         0.4375,
         QRectF(QPointF(34, 38.075), QPointF(87.62825, 87.70325)),
         18,
         17,
         {84.12825, 36.575},
         {34.5, 86.20325}},
        {2,
         141.795,
         1.0,
         1.18,
         {442.205, 346.325},
         {442.205, 204.53},
         {584, 204.53},
         {416.6819, 286.7711},
         {524.4461, 179.0069},
         {-12, -12},
         30,
         0.6,
         QRectF(QPointF(440.205, 204.53), QPointF(586, 346.325)),
         49,
         48,
         {443.705, 347.825},
         {585.5, 206.03}},
    };
    for (const FlapCase &c : cases) {
        const std::string at = "corner " + std::to_string(c.corner);
        const FlapGeometry f = flapGeometry(corners[c.corner], c.s, c.lift);
        EXPECT_NEAR(f.bulge, c.bulge, eps) << at;
        expectPoint(f.a, c.a, at + " A");
        expectPoint(f.c, c.c, at + " C");
        expectPoint(f.b, c.b, at + " B");
        // The corner's point cancels out, so M is the midpoint of A and B, the middle of the fold
        // line.
        expectPoint(f.m, (corners[c.corner].point + c.a + c.b - corners[c.corner].point) / 2,
                    at + " M");
        expectPoint(f.controlAC, c.controlAC, at + " control A-C");
        expectPoint(f.controlCB, c.controlCB, at + " control C-B");
        expectPoint(f.shadowOffset, c.shadowOffset, at + " shadow");
        EXPECT_NEAR(f.shadowBlur, c.shadowBlur, eps) << at;
        EXPECT_NEAR(f.creaseAlpha, c.creaseAlpha, eps) << at;
        expectPoint(f.threadBounds.topLeft(), c.threads.topLeft(), at + " threads min");
        expectPoint(f.threadBounds.bottomRight(), c.threads.bottomRight(), at + " threads max");
        // The counts fit threads 3 apart, starting on the lower bound: 53.62825 / 3 is 17.9, which
        // gives 18 vertical ones with the first included. The bounds reach 2 beyond the flap in x
        // but not in y, hence one fewer horizontal thread.
        const auto vertical = verticalThreads(f);
        const auto horizontal = horizontalThreads(f);
        EXPECT_EQ(vertical.size(), c.vertical) << at;
        EXPECT_EQ(horizontal.size(), c.horizontal) << at;
        EXPECT_NEAR(vertical.front(), c.threads.left(), eps);
        EXPECT_LE(vertical.back(), c.threads.right());
        EXPECT_NEAR(horizontal.front(), c.threads.top(), eps);
        EXPECT_LE(horizontal.back(), c.threads.bottom());
        // The dark line is the fold line A-B moved 1.5 along both axes towards the corner, away
        // from the tip.
        expectPoint(f.darkStart, c.darkStart, at + " dark line start");
        expectPoint(f.darkEnd, c.darkEnd, at + " dark line end");
    }
}

TEST(FlapGeometry, OutlineRunsFromAOverCToB)
{
    const auto corners = cornerGeometry({620, 384.4}, 16.0 / 9.0);
    const FlapGeometry f = flapGeometry(corners[0], 49.62825, 0.35);
    const QPainterPath outline = flapOutline(f);
    ASSERT_EQ(outline.elementCount(), 8); // move, two quadratics as cubics, closing line
    // A cubic takes three elements, so the first curve ends at index 3 and the second at index 6.
    expectPoint(outline.elementAt(0), f.a, "start");
    expectPoint(outline.elementAt(3), f.c, "tip");
    // The curved edges bow out beyond the square of the tip.
    EXPECT_GT(outline.boundingRect().right(), f.c.x() + 2);
    // A quadratic reaches half as far out as its control point: 0.115 * 49.62825 / 2 is about
    // 2.85, hence the margin of 2.
    EXPECT_GT(outline.boundingRect().bottom(), f.c.y() + 2);
    // A small lift bows less: each unit of lift moves the control points out by 0.1 s.
    const FlapGeometry low = flapGeometry(corners[0], 49.62825, 0.1);
    EXPECT_NEAR(low.bulge, 1.09, eps);
    EXPECT_NEAR(f.controlAC.x() - low.controlAC.x(), 0.25 * 0.1 * 49.62825, eps);
}

TEST(FlapGeometry, BackMirrorsTheRugAcrossTheFoldLine)
{
    const auto corners = cornerGeometry({620, 384.4}, 16.0 / 9.0);
    const double s = 40;
    for (int i = 0; i < 4; ++i) {
        const Corner &k = corners[i];
        // The fold line is u + v = s. With s 40, (10, 25) lands at (15, 30), the corner itself
        // lands on the tip (40, 40), and (40, 0), being on the line, stays put.
        const QTransform t = flapBackTransform(k, s);
        // In the corner's own measure (u, v) a point lands at (s - v, s - u).
        for (const QPointF uv : {QPointF(0, 0), QPointF(s, 0), QPointF(10, 25), QPointF(100, 3)}) {
            const QPointF in = k.point + QPointF(k.dx * uv.x(), k.dy * uv.y());
            const QPointF out = k.point + QPointF(k.dx * (s - uv.y()), k.dy * (s - uv.x()));
            expectPoint(t.map(in), out, "corner " + std::to_string(i));
        }
    }
}

} // namespace
