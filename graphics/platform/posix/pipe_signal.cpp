#include "platform/pipe_signal.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace bgi::platform {

namespace {

sigset_t pipe_signal() noexcept
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// A write to a pipe or socket whose reader has gone sends SIGPIPE to the writing thread as the
// kernel's own, in the writer's name: SI_USER from this very process. kill() from another
// process names that one.
bool raised_by_a_write(const siginfo_t& info) noexcept
{
    return info.si_code == SI_USER && info.si_pid == getpid();
}

// Pending for the process again, as it was sent; where the system will not queue it as it came,
// in the process's own name.
void give_back([[maybe_unused]] siginfo_t info) noexcept
{
#if defined(__linux__)
    if (syscall(SYS_rt_sigqueueinfo, getpid(), SIGPIPE, &info) == 0) {
        return;
    }
#endif
    kill(getpid(), SIGPIPE);
}

}  // namespace

void hold_pipe_signal_for_good() noexcept
{
    const sigset_t held = pipe_signal();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

PipeSignalHold::PipeSignalHold() noexcept
{
    const sigset_t held = pipe_signal();
    if (pthread_sigmask(SIG_BLOCK, &held, &before_) != 0) {
        pthread_sigmask(SIG_SETMASK, nullptr, &before_);
    }
}

PipeSignalHold::~PipeSignalHold()
{
    take_raised();
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void PipeSignalHold::take_raised() noexcept
{
    const sigset_t held = pipe_signal();
    const timespec now{};
    siginfo_t info{};
    // The thread's own pending signals come before the process's, so the raised ones go first;
    // the first one from outside ends the taking, since taking it again would be taking it twice.
    for (;;) {
        if (sigtimedwait(&held, &info, &now) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (!raised_by_a_write(info)) {
            give_back(info);
            return;
        }
    }
}

}  // namespace bgi::platform
