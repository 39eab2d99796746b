#include "platform/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/pipe_signal.h"
#include "platform/poll_wait.h"

namespace bgi::platform {

namespace {

// How long a line for the user waits for standard error to take it.
constexpr int error_line_bound_ms = 2000;

}  // namespace

void keep_standard_streams_open() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free descriptor: this one.
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);
                return;
            }
        }
    }
}

bool memory_limited() noexcept
{
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            return true;
        }
    }
    return false;
}

bool write_error_line(const char* text) noexcept
{
    const int fd = STDERR_FILENO;
    // A reader that went away (a closed pipe) costs the line, not the run.
    const PipeSignalHold pipe_signal_held;

    // A pipe nobody reads would block a write for ever once it is full: the line waits for
    // room at most this long, then is lost. Each write is at most what a pipe that polls
    // writable takes without blocking.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(error_line_bound_ms);
    const std::size_t length = std::strlen(text);
    bool whole = true;
    for (const auto& [data, size] : {std::pair{text, length}, std::pair{"\n", std::size_t{1}}}) {
        std::size_t done = 0;
        while (whole && done < size) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd writable{fd, POLLOUT, 0};
            if (poll_wait(&writable, 1, left <= 0 ? 0 : static_cast<int>(left)) <= 0 ||
                (writable.revents & POLLOUT) == 0) {
                whole = false;  // full past the bound, closed or broken: the line is lost
                break;
            }
            const std::size_t chunk = std::min<std::size_t>(size - done, PIPE_BUF);
            const ssize_t wrote = write(fd, data + done, chunk);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (wrote < 0 && errno == EINTR) {
                continue;
            } else {
                whole = false;  // closed or broken: the line is lost, the run goes on
            }
        }
    }
    return whole;
}

}  // namespace bgi::platform
