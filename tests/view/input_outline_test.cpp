#include "view/input_outline.h"

#include "render/rug_renderer.h"

#include <gtest/gtest.h>

namespace {

// A 472 x 272 view with aspect 2: the rug is (36, 36, 400, 200) either way up.
RugScene sceneOf(QSizeF bounds, std::array<double, 4> lifts, double settle = 0)
{
    RugScene scene;
    scene.bounds = bounds;
    scene.imageAspect = 2;
    scene.lifts = lifts;
    scene.settle = settle;
    return scene;
}

TEST(InputOutline, IsTheRugsFootprintGrownWhileACornerIsFolded)
{
    const QSizeF view {472, 272};
    struct Case
    {
        const char *name;
        RugScene scene;
        QRegion expected;
    } cases[] = {
        {"flat", sceneOf(view, {0, 0, 0, 0}), QRect(36, 36, 400, 200)},
        // A fold of 0.46 points draws no flap: nothing shows past the edges.
        {"a lift too small to fold", sceneOf(view, {0.005, 0, 0, 0}), QRect(36, 36, 400, 200)},
        {"slapped below flat", sceneOf(view, {-0.3, -0.3, -0.3, -0.3}), QRect(36, 36, 400, 200)},
        // Spill 3.7: the cut-off corner stays in, the edges grow by the crease and the shadow.
        {"hovered corner", sceneOf(view, {0.14, 0, 0, 0}), QRect(32, 32, 408, 208)},
        {"every corner lifted fully", sceneOf(view, {1, 1, 1, 1}), QRect(28, 28, 416, 216)},
        // Scaled by 1.012 and turned by 0.004 about the centre (236, 136): half sides 202.80 and
        // 102.01.
        {"flopping", sceneOf(view, {0, 0, 0, 0}, 1), QRect(33, 33, 406, 206)},
        {"too small for a rug", sceneOf({72, 300}, {0, 0, 0, 0}), QRegion()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inputOutline(c.scene), c.expected) << c.name;
}

// Whatever a frame paints visibly lies inside the outline, and the clear margin mostly outside it.
TEST(InputOutline, HoldsEveryVisiblePixelOfTheFrame)
{
    const QSizeF view {662, 410};
    const std::array<double, 4> states[] = {
        {0, 0, 0, 0}, {0.14, 0, 0, 0}, {0.4, 0, 0, 0},     {1, 0.04, 0, 0.04},
        {0, 0, 1, 0}, {1, 1, 1, 1},    {0.6, 0.9, 0, 0.3},
    };
    for (const auto &lifts : states) {
        for (double settle : {0.0, 0.25}) {
            const RugScene scene = sceneOf(view, lifts, settle);
            const QImage frame = RugRenderer::renderReference(QImage(), scene, 1.0)
                                     .convertToFormat(QImage::Format_ARGB32);
            const QRegion outline = inputOutline(scene);
            int outside = 0;
            for (int y = 0; y < frame.height(); ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
                for (int x = 0; x < frame.width(); ++x)
                    outside += qAlpha(row[x]) >= 8 && !outline.contains(QPoint(x, y));
            }
            const QString name = QStringLiteral("lifts %1 %2 %3 %4, flop %5")
                                     .arg(lifts[0])
                                     .arg(lifts[1])
                                     .arg(lifts[2])
                                     .arg(lifts[3])
                                     .arg(settle);
            EXPECT_EQ(outside, 0) << name.toStdString();
            const QRect rug = outline.boundingRect();
            EXPECT_LT(double(rug.width()) * rug.height(), 0.75 * view.width() * view.height())
                << name.toStdString();
        }
    }
}

} // namespace
