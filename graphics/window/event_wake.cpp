/*
 * Each post adds one to a kernel counter, which makes the descriptor readable, and a take reads it
 * back to zero, so several posts before a take merge into one wake.
 */
#include "window/event_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/messages.h"
#include "platform/system_words.h"

namespace bgi::backend {

bool EventWake::open(platform::Failure& failure) noexcept
{
    fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0) {
        return true;
    }
    return failure.set(message::wake_not_made, platform::system_words(errno).text);
}

bool EventWake::post() const noexcept
{
    const std::uint64_t one = 1;
    for (;;) {
        if (write(fd, &one, sizeof one) == sizeof one) {
            return true;
        }
        if (errno != EINTR) {
            return errno == EAGAIN;
        }
    }
}

bool EventWake::take() const noexcept
{
    std::uint64_t posts = 0;
    ssize_t got = 0;
    while ((got = read(fd, &posts, sizeof posts)) < 0 && errno == EINTR) {
    }
    // With nothing posted the non-blocking read fails with EAGAIN, so got is -1 and the answer
    // false.
    return got == sizeof posts && posts > 0;
}

void EventWake::close() noexcept
{
    if (fd >= 0) {
        ::close(fd);
        // Reset so that a second close() does nothing.
        fd = -1;
    }
}

}  // namespace bgi::backend
