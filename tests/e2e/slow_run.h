// Runs of slow_star, the star drawn over a few seconds, for the end-to-end tests of the window
// while drawing goes on: how it is started, and what its presents may number.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "e2e_checks.h"
#include "slow_history.h"

namespace e2e {

// How slowly the star is drawn: a pause after every batch of segments, then the hold.
struct Pace {
    int segments = 300;
    int pause_ms = 2;
    int hold_ms = 3000;
};

void start_slow_star(ChildProcess& star, const Environment& environment, const Pace& pace);

// The frame interval the layer paces presents to while drawing goes on.
inline constexpr auto frame = 16ms;

// The most presents a paced run may make over `span`, from its first present to its last: one a
// frame, with room for a present that a watcher sees in parts, and for a loaded machine.
long most_paced_presents(Clock::duration span);

// Fewer presents than this, or fewer pictures read back before the finished one, and the run
// did not show its drawing in the making as the tests need: a figure drawn before its first
// present leaves nothing in flight to look at.
inline constexpr long fewest_presents = 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the reader's own check of each picture is several times slower, and on a
// loaded machine of two cores it reads only one or two before the last: one is still a picture
// of the drawing in the making.
inline constexpr int fewest_pictures = 1;
#else
inline constexpr int fewest_pictures = 3;
#endif

// Expects `presents` over `span` to be paced (most_paced_presents) and to be many enough to
// have shown the drawing in the making (fewest_presents). `how` says how they were counted.
void expect_paced(long presents, Clock::duration span, const std::string& how);

// Takes one more picture read back during the run into `follower`; on a fault writes it out as
// `stem`.went_back.png and returns the fault with where it went.
std::string follow_picture(HistoryFollower& follower, const std::vector<std::uint8_t>& shown,
                           const std::string& stem);

// The run ended as a slow star ends: status 0, nothing on stdout.
void expect_clean_end(ChildProcess& star);

}  // namespace e2e
