// The window thread's wake-up on Linux: an eventfd that any thread posts to and the window thread
// polls beside its display connection. It lives in the driver's state, which has no destructor
// (the window thread may use it while exit() runs), so it has none either: close() ends it.
#pragma once

#include "platform/failure.h"

namespace bgi::backend {

struct EventWake {
    int fd = -1;  // poll() it for POLLIN

    // Makes the eventfd, close-on-exec and non-blocking. False with why in `failure`, the step
    // named first: "The window's wake-up could not be made: ...".
    bool open(platform::Failure& failure) noexcept;
    // Posts a wake, from any thread. A full counter holds wakes not yet taken, so this one is
    // among them: that counts as posted. False only where the descriptor refuses the write.
    bool post() const noexcept;
    // Takes every wake posted so far: true when there were any.
    bool take() const noexcept;
    void close() noexcept;
};

}  // namespace bgi::backend
