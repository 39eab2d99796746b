// A thread started with the system's own call, so that a failure to start one is told in the
// system's own words (FormatMessageW on Windows, strerror elsewhere), as every other failure of
// the window is. The C++ runtime's std::thread would give its own text instead. On POSIX systems
// the thread holds SIGPIPE back for its whole life (pipe_signal.h).
#pragma once

#include <cstdint>

#include "platform/failure.h"

namespace bgi::platform {

class Thread {
  public:
    Thread() noexcept = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread neither joined nor detached is waited for.
    ~Thread() { join(); }

    // Runs run(argument) on a new thread; false with the system's description in `failure`.
    bool start(void (*run)(void*) noexcept, void* argument, Failure& failure) noexcept;
    // Waits until the thread has ended.
    void join() noexcept;
    // Lets the thread run on by itself, until the process ends.
    void detach() noexcept;

  private:
    std::uintptr_t native_ = 0;  // the system's handle of the thread: a HANDLE, a pthread_t
    bool started_ = false;
};

}  // namespace bgi::platform
