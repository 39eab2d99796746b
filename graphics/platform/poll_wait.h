// Waiting on descriptors as the layer always waits: an interruption by a signal (a handler's, or
// a stop and continue) is neither an event nor a failure, so the wait goes on for what is left
// of its time. POSIX systems only.
#pragma once

#include <poll.h>

namespace bgi::platform {

// poll(), retried after EINTR with the time that is left; `timeout_ms` -1 waits without a
// bound. poll's result otherwise: the number of descriptors with events, 0 once the time has
// passed, -1 with errno for a failure other than an interruption.
int poll_wait(pollfd* descriptors, nfds_t count, int timeout_ms) noexcept;

}  // namespace bgi::platform
