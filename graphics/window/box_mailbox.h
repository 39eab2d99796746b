// Error boxes asked for by threads other than the window thread. A box belongs to the window
// system, whose state is the window thread's: the asking thread leaves its message here, wakes
// the window thread and waits until the box has been shown and dismissed.
#pragma once

#include <condition_variable>
#include <mutex>

namespace bgi {

class BoxMailbox {
  public:
    using PostWake = bool (*)() noexcept;
    using ShowBox = bool (*)(const char* message) noexcept;

    BoxMailbox(PostWake post_wake, ShowBox show_box) noexcept
        : post_wake_(post_wake), show_box_(show_box)
    {
    }

    // Any thread but the window thread: whether the box could be shown. One request at a time.
    bool request(const char* message) noexcept;

    // Window thread, when woken: shows the box asked for, if any, and hands back the outcome.
    void deliver() noexcept;

  private:
    const PostWake post_wake_;
    const ShowBox show_box_;

    std::mutex one_at_a_time_;
    std::mutex mutex_;
    std::condition_variable delivered_;
    const char* message_ = nullptr;  // under mutex_: asked for and not yet shown
    bool shown_ = false;             // under mutex_
};

}  // namespace bgi
