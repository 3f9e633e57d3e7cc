#include "view/rug_view.h"

#include "render/rug_renderer.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Largest difference of any channel between two frames of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])),
                              std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])),
                              std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return worst;
}

// The view paints exactly the frame of its current springs, upright and in place, however the
// springs got there: the same as a new renderer draws for that state.
TEST(RugViewRender, PaintsTheFrameOfItsOwnState)
{
    RugView view;
    view.resize(620, 384);
    double now = 0;
    view.clock = [&now] {
        return now;
    };
    view.lastTick = now;

    auto runFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            now += 1.0 / 60;
            view.tick();
        }
    };
    struct Step
    {
        const char *name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"flat",
         [] {
         }},
        {"hover near corner 0",
         [&] {
             view.baseTargets = {0.14, 0, 0, 0};
             runFrames(90);
         }},
        {"drag at corner 2",
         [&] {
             view.dragging = true;
             view.reactToPointer(QPointF(590, 350), 1);
             runFrames(20);
         }},
        {"flop",
         [&] {
             view.dragging = false;
             view.dropFlop(1);
             runFrames(6);
         }},
    };
    for (const Step &step : steps) {
        step.act();
        const QImage grabbed
            = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        RugRenderer fresh(view.image);
        const QImage expected = fresh.render(view.scene(), 1).copy();
        ASSERT_EQ(grabbed.size(), expected.size()) << step.name;
        EXPECT_LE(largestDifference(grabbed, expected), 1) << step.name;

        // Fully transparent outside the rug, opaque in its middle.
        EXPECT_EQ(qAlpha(grabbed.pixel(5, 5)), 0) << step.name;
        EXPECT_EQ(qAlpha(grabbed.pixel(614, 378)), 0) << step.name;
        EXPECT_EQ(qAlpha(grabbed.pixel(310, 192)), 255) << step.name;
    }
}

} // namespace
