/*
 * Checks a damped spring by stepping it until it reports rest, and by single steps from chosen
 * states. The parameterized test sets target and launch speed, lets runToRest step at 60 Hz, and
 * compares extremes and step count with a table. The remaining tests set value and velocity
 * directly; a step of zero seconds isolates the rest decision from the motion.
 */
#include "view/spring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

struct Motion
{
    // Starting bounds far outside the motion, so the first step replaces both.
    double peak = -1e9;
    double trough = 1e9;
    int stepsToRest = 0;
};

// Steps at 60 Hz until the spring reports rest, noting its extremes after the first peak.
Motion runToRest(Spring &spring)
{
    Motion motion;
    // The cap ends the loop for a spring that never rests; the step count then fails the
    // comparison.
    while (motion.stepsToRest < 10000) {
        ++motion.stepsToRest;
        const bool moving = spring.step(1.0 / 60.0);
        // Sampled after the step, so the starting value is not counted. In the case lifted to 1
        // the trough is therefore 0.0264, about 95/3600, and not 0.
        motion.peak = std::max(motion.peak, spring.value);
        motion.trough = std::min(motion.trough, spring.value);
        if (!moving)
            break;
    }
    return motion;
}

struct ReleaseCase
{
    double stiffness, damping, target, velocity;
    double peak, trough;
    int stepsToRest;
};

class SpringRelease : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P(SpringRelease, PeaksAndRestsOnSchedule)
{
    const ReleaseCase c = GetParam();
    Spring spring(c.stiffness, c.damping);
    spring.target = c.target;
    spring.velocity = c.velocity;
    const Motion motion = runToRest(spring);
    EXPECT_NEAR(motion.peak, c.peak, 0.001);
    EXPECT_NEAR(motion.trough, c.trough, 0.001);
    EXPECT_EQ(motion.stepsToRest, c.stepsToRest);
    // Exact equality: the step that reports rest must also land value on the target and clear the
    // velocity.
    EXPECT_EQ(spring.value, c.target);
    EXPECT_EQ(spring.velocity, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpringRelease,
    ::testing::Values(ReleaseCase {160, 9, 0, 2.2, 0.0963, -0.0276, 67}, // the settle flop
                      ReleaseCase {95, 9.5, 1, 0, 1.157, 0.0264, 85}, // a corner lifted to 1
                      ReleaseCase {95, 9.5, 0, -3, 0.0230, -0.147, 71})); // a corner kicked down

TEST(Spring, NewSpringIsAtRest)
{
    Spring spring(100, 9);
    EXPECT_FALSE(spring.step(1.0 / 60.0));
    EXPECT_EQ(spring.value, 0.0);
    EXPECT_EQ(spring.velocity, 0.0);
}

TEST(Spring, ZeroStepChangesNothingAndSnapsOnlyInsideThresholds)
{
    Spring moving(100, 9);
    moving.value = 0.5;
    moving.velocity = 1;
    EXPECT_TRUE(moving.step(0));
    EXPECT_EQ(moving.value, 0.5);
    EXPECT_EQ(moving.velocity, 1.0);

    Spring nearly(100, 9);
    nearly.value = 0.001;
    nearly.velocity = -0.001;
    EXPECT_FALSE(nearly.step(0));
    EXPECT_EQ(nearly.value, 0.0);
    EXPECT_EQ(nearly.velocity, 0.0);
}

TEST(Spring, ThresholdsAreStrict)
{
    // A value or speed of exactly 0.002 still counts as moving; rest needs both below it.
    struct Case
    {
        double value, velocity;
        bool moving;
    } cases[] = {{0.002, 0, true},
                 {-0.002, 0, true},
                 {0, 0.002, true},
                 {0, -0.002, true},
                 {0.0019, 0.0019, false}};
    for (const Case &c : cases) {
        Spring spring(0, 0); // no force, no drag: dt 0 keeps the state exactly
        spring.value = c.value;
        spring.velocity = c.velocity;
        EXPECT_EQ(spring.step(0), c.moving) << c.value << " " << c.velocity;
    }
}

// Ordered comparisons with NaN are false, so rest has to be decided by being inside the
// thresholds; asking whether the state is outside them would report rest here.
TEST(Spring, NaNNeverRests)
{
    Spring spring(100, 9);
    spring.velocity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(spring.step(1.0 / 60.0));
}

} // namespace
