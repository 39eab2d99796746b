// The one pacing rule: at most one present a frame while drawing goes on, and at once (a frame
// after the last at the earliest) when the drawing pauses.
#include <gtest/gtest.h>

#include <vector>

#include "window/pacer.h"

namespace {

using bgi::Pacer;
using namespace std::chrono_literals;

constexpr auto frame = 16ms;
const Pacer::Clock::time_point start = Pacer::Clock::time_point{} + 1h;

TEST(Pacer, HoldsNothingUntilDrawingIsSeen)
{
    Pacer pacer(frame);
    EXPECT_FALSE(pacer.holding());
    pacer.drawing_seen(start);
    EXPECT_TRUE(pacer.holding());
    pacer.presented(start + 1ms);
    EXPECT_FALSE(pacer.holding());
}

struct PaceCase {
    const char* name;
    bool presented_before;                        // a present 5 ms before `start`
    std::vector<std::chrono::milliseconds> seen;  // drawing seen, after `start`
    std::chrono::milliseconds due;                // after `start`
};

class PacerDue : public testing::TestWithParam<PaceCase> {};

TEST_P(PacerDue, IsAQuietPauseOrAFrameOfDrawingAndNeverWithinAFrameOfTheLast)
{
    Pacer pacer(frame);
    if (GetParam().presented_before) {
        pacer.drawing_seen(start - 6ms);
        pacer.presented(start - 5ms);
    }
    for (const auto at : GetParam().seen) {
        pacer.drawing_seen(start + at);
    }
    EXPECT_EQ(pacer.due() - start, GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(
    Pacer, PacerDue,
    testing::Values(
        // A figure drawn in a few milliseconds: out once it has been quiet.
        PaceCase{"QuickDrawingOnceQuiet", false, {0ms, 2ms, 4ms}, 4ms + Pacer::quiet},
        // Drawing that goes on: a frame after it began to be held.
        PaceCase{"LongDrawingAFrameAfterItsStart", false, {0ms, 5ms, 10ms, 15ms, 20ms}, frame},
        // A pause soon after the last present still waits for that present's frame to pass.
        PaceCase{"PauseWithinAFrameOfTheLastPresent", true, {0ms}, frame - 5ms},
        PaceCase{"PauseAfterTheLastPresentsFrame", true, {20ms}, 20ms + Pacer::quiet}),
    [](const testing::TestParamInfo<PaceCase>& tested) { return tested.param.name; });

}  // namespace
