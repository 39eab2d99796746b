/*
 * Waits with poll and, when a signal interrupts it, works out what remains until a deadline fixed
 * on entry and polls again. Because the remainder is measured from that one deadline, repeated
 * signals cannot stretch a bounded wait by restarting its full time.
 */
#include "platform/poll_wait.h"

#include <cerrno>
#include <chrono>
#include <climits>

namespace bgi::platform {

// The descriptors go to poll unchanged on each round, and errno is left as poll set it when a
// failure is returned, so the caller can read it straight away.
int poll_wait(pollfd* descriptors, nfds_t count, int timeout_ms) noexcept
{
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the deadline unaffected by changes to the system's date. For a
    // negative timeout the deadline is simply the present moment and is not used later; the 0 only
    // keeps the sum meaningful.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int wait_ms = timeout_ms;
    for (;;) {
        const int ready = poll(descriptors, count, wait_ms);
        // errno means something only after a negative result, so the sign is tested first. A
        // result of 0, the time having passed, returns here too.
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
        // An unbounded wait skips this, so wait_ms keeps its negative value and the next poll
        // again waits without limit.
        if (timeout_ms >= 0) {
            // Rounding up keeps the wait from ending early: with a timeout of 100 ms and a signal
            // after 30.4 ms, 69.6 ms remain and the next poll gets 70. Rounding down would turn a
            // last 0.4 ms into 0 and report a timeout before the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Once the deadline has passed, the wait becomes 0 rather than a negative number,
            // which poll would take as no limit; that last poll still reports descriptors that are
            // ready by now. The upper bound keeps the conversion from the clock's wider count
            // within int.
            wait_ms = left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
        }
    }
}

}  // namespace bgi::platform
