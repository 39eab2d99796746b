// What every end-to-end test does with a run of the built hexstar, whatever the window system:
// start it as a desktop would, wait for a state with a bound, and describe the run in failures.
//
// Every bound only turns a hang into a failure; none measures speed. Sanitizer builds start
// several times slower, so waits poll for the awaited state up to a generous deadline.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "png_image.h"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr const char* window_title = "Windows BGI";
inline constexpr const char* no_window_message =
    "Drawing operation was attempted when there was no current window.";
inline constexpr const char* display_lost_message = "The connection to the display was lost.";

// From start to a shown window, and to the finished picture.
inline constexpr auto appear_bound = 30s;
inline constexpr auto drawn_bound = 30s;
// From a close request, or the loss of the display, to the end of the process: well under the
// five-second hold, so a request that is ignored until the hold ends cannot pass.
inline constexpr auto prompt_bound = 3s;
// A whole run that is never closed: the hold and everything around it.
inline constexpr auto run_bound = 60s;

template <class Done>
bool poll_until(Clock::time_point deadline, Done done, Clock::duration interval = 10ms)
{
    for (;;) {
        if (done()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
}

// Everything about a run a failure message needs.
std::string describe(ChildProcess& process);

std::vector<std::string> lines(const std::string& text);

// The environment a desktop gives hexstar on the X display `display` (none when empty), with no
// Wayland compositor and no video driver named.
Environment hexstar_environment(const std::string& display);

void start_hexstar(ChildProcess& process, const Environment& environment,
                   const std::vector<std::string>& arguments = {});

// The run has ended with status 0 and printed nothing.
void expect_quiet_success(ChildProcess& process);

// The run has ended by its own exit with status 0 (never by a signal), the no-window complaint
// the last line on stderr with a reason before it, and nothing on stdout. Returns the reason.
std::string expect_reasoned_failure(ChildProcess& process);

// The golden picture of the finished star; read once.
const test_support::Image& golden();

bool same_pixels(const test_support::Image& a, const test_support::Image& b);

}  // namespace e2e
