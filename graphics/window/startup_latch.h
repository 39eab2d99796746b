// The one-shot hand-over of start-up: the thread that called initwindow waits until the window
// thread reports the window shown or failed. Any thread; reported once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace bgi {

class StartupLatch {
  public:
    // Window thread.
    void report_shown() noexcept { report(State::shown, {}); }
    void report_failed(std::string error) noexcept { report(State::failed, std::move(error)); }

    // The caller's side: true once shown; false with the reason once failed.
    bool wait(std::string& error)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::starting; });
        if (state_ == State::failed) {
            error = error_;
            return false;
        }
        return true;
    }

  private:
    enum class State { starting, shown, failed };

    void report(State state, std::string error) noexcept
    {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
            error_ = std::move(error);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;  // under mutex_
    std::string error_;              // under mutex_
};

}  // namespace bgi
