#include "view/rug_window_places.h"

#include <gtest/gtest.h>

namespace {

struct FrameCase
{
    QRectF visible;
    QRectF frame;
    QRect pixels;
};

TEST(RugWindowFrame, CentredOnTheVisibleAreaAndNeverNarrowerThan620)
{
    const FrameCase cases[] = {
        // The minimum width governs below 620 / 0.46 of visible width.
        {{0, 0, 1000, 700}, {190, 157.8, 620, 384.4}, {190, 158, 620, 384}},
        {{0, 0, 1440, 875}, {388.8, 232.156, 662.4, 410.688}, {389, 232, 662, 411}},
        // A second screen to the right: the window lies on it.
        {{1440, 0, 2560, 1415}, {2131.2, 342.444, 1177.6, 730.112}, {2131, 342, 1178, 731}},
        // Wider than the visible area: overhangs it equally on both sides.
        {{0, 0, 500, 400}, {-60, 7.8, 620, 384.4}, {-60, 8, 620, 384}},
        {{0, 0, 1348, 800}, {363.96, 207.7752, 620.08, 384.4496}, {364, 208, 620, 384}},
        // A visible area below a top panel of a screen left of the primary.
        {{-1280, 28, 1280, 772}, {-950, 221.8, 620, 384.4}, {-950, 222, 620, 384}},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "visible " << c.visible.x() << "," << c.visible.y()
                                        << " " << c.visible.width() << "x" << c.visible.height());
        const QRectF frame = rugWindowFrame(c.visible);
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9);
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9);
        EXPECT_NEAR(frame.width(), c.frame.width(), 1e-9);
        EXPECT_NEAR(frame.height(), c.frame.height(), 1e-9);
        EXPECT_EQ(wholePixels(frame), c.pixels);
    }
}

TEST(RugWindowPlaces, EachOnItsOwnScreenAndNeverOverlapping)
{
    const QRect primary(0, 0, 1440, 900);
    const QRect narrow(1440, 0, 960, 800);
    const struct
    {
        const char *what;
        std::vector<ScreenArea> screens;
        std::vector<std::optional<QRect>> places;
    } cases[] = {
        {"two screens, a panel on the first",
         {{primary, {0, 0, 1440, 870}}, {narrow, narrow}},
         {QRect(389, 230, 662, 410), QRect(1610, 208, 620, 384)}},
        // The available area still has the size the monitor had before it was set again.
        {"a stale available area",
         {{primary, primary}, {narrow, {1440, 0, 1280, 800}}},
         {QRect(389, 245, 662, 410), QRect(1610, 208, 620, 384)}},
        {"an available area off the screen",
         {{narrow, {0, 0, 1440, 900}}},
         {QRect(1610, 208, 620, 384)}},
        // Smaller than the smallest rug window: cut to the screen, clear of its neighbour.
        {"a small screen",
         {{{0, 0, 500, 400}, {0, 0, 500, 400}}, {{500, 0, 500, 400}, {500, 0, 500, 400}}},
         {QRect(0, 8, 500, 384), QRect(500, 8, 500, 384)}},
        {"a mirrored screen",
         {{primary, primary}, {primary, primary}, {narrow, narrow}},
         {QRect(389, 245, 662, 410), std::nullopt, QRect(1610, 208, 620, 384)}},
        {"overlapping monitors",
         {{primary, primary}, {{300, 0, 1440, 900}, {300, 0, 1440, 900}}},
         {QRect(389, 245, 662, 410), std::nullopt}},
        {"no screen", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rugWindowPlaces(c.screens), c.places) << c.what;
}

} // namespace
