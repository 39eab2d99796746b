// The one-shot hand-over of start-up: the thread that called initwindow waits until the window
// thread reports the window shown or failed. Any thread; reported once.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/failure.h"

namespace bgi {

class StartupLatch {
  public:
    // Window thread.
    void report_shown() noexcept { report(State::shown, platform::Failure{}); }
    void report_failed(const platform::Failure& failure) noexcept
    {
        report(State::failed, failure);
    }

    // The caller's side: true once shown; false with the reason once failed.
    bool wait(platform::Failure& failure)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::starting; });
        if (state_ == State::failed) {
            failure = failure_;
            return false;
        }
        return true;
    }

  private:
    enum class State { starting, shown, failed };

    void report(State state, const platform::Failure& failure) noexcept
    {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
            failure_ = failure;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;  // under mutex_
    platform::Failure failure_;      // under mutex_
};

}  // namespace bgi
