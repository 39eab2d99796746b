// A double of one window system behind the window thread's host: no window, a framebuffer in
// memory, events the test posts, and a record of what the host asked for. The host runs on its
// real thread against it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "window/backend.h"

namespace test_support {

// What a backend calls the host for from inside a loop of the window system's own.
enum class HostCall { present_now, close_requested };

struct BackendDouble {
    // What open() does, set before the window opens.
    bool open_fails = false;
    std::string open_error;
    bool starts_black = false;
    int frame_ms = 1;  // the display refresh open() reports
    bool boxes_can_show = true;
    // While true, a box stays up (show_box does not return) until dismiss_box().
    bool boxes_wait_for_dismissal = false;

    // Everything below is under `mutex`: the window thread writes, the test reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<bgi::backend::Events> pending;  // what wait() returns next, in order
    // While true, wait() runs a loop of the window system's own, as Windows does while a window
    // is moved: it returns nothing, whatever is pending or however long it takes, and only makes
    // the calls in host_calls, in order, each recorded in `calls` by name once it returns.
    bool in_system_loop = false;
    std::deque<HostCall> host_calls;
    bgi::backend::HostCalls host;           // what open() was given
    std::vector<std::string> calls;         // "open", "reveal", "show", "box"
    std::vector<std::string> boxes;         // the messages of the boxes shown
    std::thread::id box_thread;             // the thread the last box was shown on
    std::vector<bgi::backend::Rect> shown;  // the rectangles of every show()
    std::vector<std::size_t> show_sizes;    // how many rectangles each show() had
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> framebuffer;  // colour n is 0x100 + n
    // Whether the window system can take the next frame. With `busy_after_show`, each show()
    // makes it false until the test calls set_ready(true).
    bool ready = true;
    bool busy_after_show = false;
    // A show() while not ready, or a framebuffer written then: the host broke the seam's rule.
    bool shown_while_busy = false;

    // The framebuffer pixel at (x, y), read under the lock.
    std::uint32_t pixel(int x, int y);
    // Makes the window thread's wait() return `events`.
    void post(const bgi::backend::Events& events);
    // The window system can (or cannot) take the next frame; true is reported by wait().
    void set_ready(bool now_ready);
    // Starts or ends the window system's loop inside wait().
    void set_system_loop(bool running);
    // Makes the window thread's wait() call the host.
    void call_host(HostCall call);
    // Waits until calls holds `count` entries named `call`; false after `bound`.
    bool wait_for(const std::string& call, std::size_t count,
                  std::chrono::milliseconds bound = std::chrono::seconds(20));
    std::vector<std::string> calls_so_far();
    // The user dismisses the box that is up.
    void dismiss_box();
    bool box_dismissed = false;  // under `mutex`
};

// The one double of this process.
BackendDouble& backend_double();

}  // namespace test_support
