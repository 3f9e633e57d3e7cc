/*
 * Checks how far each corner of the rug lifts for a pointer position, first when hovering and then
 * when dragging. Corners count from (36, 36) through (436, 36) and (436, 236) to (36, 236).
 */
#include "view/pointer_lifts.h"

#include <gtest/gtest.h>

namespace {

// A 472 x 272 view with aspect 2: the rug is (36, 36, 400, 200), hover radius 44.
const QSizeF view {472, 272};
constexpr double aspect = 2;

void expectLifts(const Lifts &actual, const Lifts &expected, const char *where)
{
    // The tolerance leaves room for expected values rounded to five places.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << where << " corner " << i;
}

// The lift is 0.14 * (44 - distance) / 44: 10 points from corner 0 leaves 34/44 of it.
TEST(PointerLifts, HoverLiftsFallOffWithDistanceInsideTheRadius)
{
    struct Case
    {
        QPointF p;
        std::optional<int> corner;
        Lifts lifts;
    } cases[] = {
        {{46, 36}, 0, {0.14 * 34 / 44, 0, 0, 0}},
        {{36, 36}, 0, {0.14, 0, 0, 0}},
        {{436, 200}, 2, {0, 0, 0.14 * 8 / 44, 0}},
        {{80, 36}, std::nullopt, {}}, // exactly on the radius is outside
        {{236, 136}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        int corner = -1;
        const auto lifts = hoverLifts(view, aspect, c.p, &corner);
        ASSERT_EQ(lifts.has_value(), c.corner.has_value()) << c.p.x() << "," << c.p.y();
        if (lifts) {
            EXPECT_EQ(corner, *c.corner);
            expectLifts(*lifts, c.lifts, "hover");
        }
    }
}

// The nearest corner gets 1.18 - (distance / diagonal) / 0.62, held between 0.35 and 1. At (300,
// 36) corner 1 is 136 away on a diagonal of 447.21, giving 0.68951.
TEST(PointerLifts, DragLiftsTheNearestCornerAndTouchesItsNeighbours)
{
    struct Case
    {
        QPointF p;
        Lifts lifts;
    } cases[] = {
        {{46, 36}, {1, 0.04, 0, 0.04}},
        {{236, 136}, {1.18 - 0.5 / 0.62, 0.04, 0, 0.04}}, // equal distances: corner 0 wins
        {{36, 236}, {0.04, 0, 0.04, 1}},
        {{300, 36}, {0.04, 0.68951, 0.04, 0}},
        {{-1000, -1000}, {0.35, 0.04, 0, 0.04}},
    };
    for (const Case &c : cases)
        expectLifts(dragLifts(view, aspect, c.p), c.lifts, "drag");
}

} // namespace
