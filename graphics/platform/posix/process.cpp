#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

// In a sanitizer's build its reports, too, reach the user once libraries' output is sent away.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BGI_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
#define BGI_SANITIZED 1
#endif
#endif
#ifdef BGI_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace bgi::platform {

namespace {

// Where the layer's own lines go: standard error, or the duplicate of it saved once libraries'
// output was sent away. Read by any thread.
std::atomic<int> error_line_fd{STDERR_FILENO};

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

bool redirect_library_output() noexcept
{
    if (error_line_fd.load(std::memory_order_acquire) != STDERR_FILENO) {
        return true;
    }
    std::fflush(stderr);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved < 0) {
        return false;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        const int why = errno;
        close(saved);
        errno = why;
        return false;
    }
    // The duplicate takes the layer's lines before standard error goes: a line written meanwhile
    // reaches the user either way.
    error_line_fd.store(saved, std::memory_order_release);
#ifdef BGI_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved)));
#endif
    dup2(null, STDERR_FILENO);
    close(null);
    return true;
}

bool descriptors_to_spare(int count) noexcept
{
    // Taken for real and given back: the soft limit alone does not say how many are in use.
    constexpr int most = 64;
    int taken[most];
    int made = 0;
    while (made < std::min(count, most)) {
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        taken[made++] = fd;
    }
    const bool enough = made == std::min(count, most);
    while (made > 0) {
        close(taken[--made]);
    }
    return enough;
}

bool write_error_line(const char* text) noexcept
{
    const int fd = error_line_fd.load(std::memory_order_acquire);
    // SIGPIPE is held back on this thread while it writes: a reader that went away (a closed
    // pipe) costs the line, not the run, and the process's own disposition stays as it was.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigset_t pending_before;
    sigpending(&pending_before);
    const bool was_pending = sigismember(&pending_before, SIGPIPE) == 1;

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

    if (!was_pending) {
        // The signal this write raised, if any, is taken before the mask comes off.
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return whole;
}

}  // namespace bgi::platform
