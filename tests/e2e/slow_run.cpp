/*
 * Starts the slow star as a child process, judges how many presents it made in a span of time,
 * passes its pictures to a follower and checks how it ended. Failures are reported through
 * googletest, except in follow_picture(), which returns the fault as text for the caller to
 * report.
 */
#include "slow_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "png_image.h"

namespace e2e {

// A failed ASSERT_TRUE leaves only this function, so the caller goes on unless it looks for a
// fatal failure itself.
void start_slow_star(ChildProcess& star, const Environment& environment, const Pace& pace)
{
    std::string error;
    ASSERT_TRUE(star.start({SLOW_STAR_PATH, std::to_string(pace.segments),
                            std::to_string(pace.pause_ms), std::to_string(pace.hold_ms)},
                           environment, error))
        << error;
}

long most_paced_presents(Clock::duration span)
{
    // Whole frames only: a span of 1 s holds 62 frames of 16 ms, which allows 62 * 3 / 2 + 10 =
    // 103 presents.
    return span / frame * 3 / 2 + 10;
}

void expect_paced(long presents, Clock::duration span, const std::string& how)
{
    EXPECT_LE(presents, most_paced_presents(span))
        << presents << " presents (" << how << ") in " << seconds(span)
        << " s: more than one a frame of " << frame.count() << " ms";
    EXPECT_GE(presents, fewest_presents)
        << "only " << presents << " presents (" << how << ") in " << seconds(span)
        << " s: the drawing was not shown in the making";
}

std::string follow_picture(HistoryFollower& follower, const std::vector<std::uint8_t>& shown,
                           const std::string& stem)
{
    std::string fault = follower.follow(shown);
    if (fault.empty()) {
        return fault;
    }
    const std::string path = test_support::output_dir() + "/" + stem + ".went_back.png";
    std::string error;
    fault += "; that picture is written to " + path;
    // A failed write is added to the fault and does not replace it.
    if (!test_support::write_png(path, picture_of(StarHistory::star(), shown), error)) {
        fault += " (failed: " + error + ")";
    }
    return fault;
}

void expect_clean_end(ChildProcess& star)
{
    ASSERT_TRUE(star.wait_for_end(run_bound)) << "the slow star did not end";
    EXPECT_TRUE(WIFEXITED(star.wait_status()) && WEXITSTATUS(star.wait_status()) == 0)
        << describe(star);
    EXPECT_EQ(star.out(), "");
}

}  // namespace e2e
