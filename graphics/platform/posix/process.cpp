#include "platform/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/pipe_signal.h"

namespace bgi::platform {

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

    const std::size_t length = std::strlen(text);
    bool whole = true;
    for (const auto& [data, size] : {std::pair{text, length}, std::pair{"\n", std::size_t{1}}}) {
        std::size_t done = 0;
        while (whole && done < size) {
            const ssize_t wrote = write(fd, data + done, size - done);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (wrote < 0 && errno == EINTR) {
                continue;
            } else {
                whole = false;  // closed, broken or full: the line is lost, the run goes on
            }
        }
    }
    return whole;
}

}  // namespace bgi::platform
