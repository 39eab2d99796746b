// What the end-to-end tests of every platform check on the shared desktop: polling with a bound,
// a run's description for failure messages, the golden picture read back from a window, closing
// the way a person does, and the program's "Error" boxes.
//
// Every bound below only turns a hang into a failure; none measures speed. Sanitizer builds start
// several times slower, and Wine starts slower still, so waits poll for the awaited state up to a
// generous deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <ostream>
#include <string>
#include <thread>

#include "child_process.h"
#include "png_image.h"
#include "x_client.h"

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
// For whatever the window manager has to do: map, iconify, focus.
inline constexpr auto wm_bound = 5s;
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

bool same_pixels(const test_support::Image& a, const test_support::Image& b);

// Everything about a run a failure message needs.
std::string describe(ChildProcess& process);

// Ended with status 0, having printed nothing.
void expect_quiet_success(ChildProcess& process);

// Expects that `process`, while it runs, maps no library whose file name starts with one of
// `prefixes` (nor any file under a directory of that name); nothing to look at once it ended.
void expect_no_library_mapped(ChildProcess& process, std::initializer_list<const char*> prefixes);

// Waits for the end of a run that something ended at `since` (a close, the loss of the display):
// it must end within the prompt bound, by exit status `status` rather than a signal, having
// printed nothing on stdout. `cause` names the event for failure messages.
void expect_prompt_end(ChildProcess& process, Clock::time_point since, int status,
                       const char* cause);

// Waits for the end of a run left alone: it must hold the picture at least `at_least_s` seconds
// from its start and end by `at_most_s`, with status 0, having printed nothing.
void expect_held_then_quiet_end(ChildProcess& process, double at_least_s, double at_most_s);

// Waits for the end of a run closed at `requested`: promptly, with status 0, having printed
// nothing.
void expect_closed_promptly(ChildProcess& process, Clock::time_point requested);

// The window as the window manager was told to keep it: a client area of width x height that
// cannot change size, minimise allowed, maximise not.
void expect_fixed_size_window(XClient& x, WindowId window, int width, int height);

// The golden picture of the finished star; read once.
const test_support::Image& golden();

// Which part of the window must show the golden picture: all of it, the window being the
// picture's size; or, in a window someone else gave another size, the part where window and
// picture overlap from their top-left corners.
enum class Extent { whole_window, overlap };

// Polls the window's pixels until they equal the golden picture; on failure a report naming the
// actual and difference pictures of the last look. Each channel is compared as the screen holds
// it: a channel wider than 8 bits must hold the golden value widened by repeating its bits
// (10 bits: v << 2 | v >> 6), a narrower one the golden value's top bits.
bool wait_for_golden(XClient& x, ChildProcess& process, WindowId window, Clock::duration bound,
                     const std::string& stem, std::string& report,
                     Extent extent = Extent::whole_window);

// Closing during the hold, the two ways a person does it.
enum class CloseWay { window_manager, alt_f4 };

const char* name_of(CloseWay way);
void PrintTo(CloseWay way, std::ostream* out);

// Asks the window manager to close `window`: its close command (what the frame's close button and
// pagers send), or Alt+F4 typed with the window focused.
void request_close(XClient& x, WindowId window, CloseWay way);

// Ways the picture is lost from the screen, after which the window must show all of it again.
enum class Loss { minimised, covered };

const char* name_of(Loss loss);
void PrintTo(Loss loss, std::ostream* out);

// Takes the window's picture off the screen and brings the window back: minimised and restored
// as a task bar does it, or covered by another window that then goes away. Checks that the
// server really lost the covered pixels, so a missing repaint cannot go unseen.
void lose_picture_and_restore(XClient& x, WindowId window, Loss loss);

// A viewable window titled "Error", once there is one; 0 when none appears within the bound or
// the process ends. Notes whether the program's own window was seen meanwhile.
WindowId wait_for_error_box(XClient& x, ChildProcess& process, Clock::duration bound,
                            bool& saw_program_window);

// While it lives, stops `process` (SIGSTOP) and continues it (SIGCONT) again and again, a few
// milliseconds each way, until the process exits; on Linux a stop and continue interrupts some
// of the calls the process is waiting in (EINTR) even where it handles no signal. Left
// continued. `rounds()` says how many stops were made.
class StoppedAndContinued {
  public:
    explicit StoppedAndContinued(ChildProcess& process);
    ~StoppedAndContinued();
    StoppedAndContinued(const StoppedAndContinued&) = delete;
    StoppedAndContinued& operator=(const StoppedAndContinued&) = delete;

    // Ends the stopping, the process continued; the number of stops made.
    int finish();

  private:
    pid_t pid_;
    std::atomic<bool> done_{false};
    std::atomic<int> rounds_{0};
    std::thread stopping_;
};

}  // namespace e2e
