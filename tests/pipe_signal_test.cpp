// SIGPIPE under the layer's hold: the one its own write raised is taken, one sent to the process
// from outside keeps its action, at the hold's end or at once while the thread waits. Each case
// runs in a child process of its own, since the signal it expects ends that process.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <ostream>

#include "platform/pipe_signal.h"
#include "platform/thread.h"

namespace {

using bgi::platform::PipeSignalHold;

// Writes to a pipe whose reader has gone: EPIPE, and SIGPIPE raised at this thread.
bool write_to_a_closed_pipe()
{
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    close(ends[0]);
    const bool broken = write(ends[1], "x", 1) < 0 && errno == EPIPE;
    close(ends[1]);
    return broken;
}

// SIGPIPE to this process from another one, as kill(1) sends it, after `delay_ms`; returns at
// once, the sender running on.
void sent_from_outside(int delay_ms)
{
    const pid_t receiver = getpid();
    if (fork() == 0) {
        const timespec delay{0, static_cast<long>(delay_ms) * 1000000L};
        nanosleep(&delay, nullptr);
        kill(receiver, SIGPIPE);
        _exit(0);
    }
}

// How a case ends its child when no signal ends it first.
constexpr int write_not_broken = 3;
constexpr int wait_over = 4;

struct PipeCase {
    const char* name;
    bool own_write;
    bool from_outside;   // sent while the hold lives and the thread does not wait
    bool while_waiting;  // sent while the thread waits under the hold's wait mask
    int signal_number;   // that ends the child; 0: it ends by its own exit, status 0
};

void PrintTo(const PipeCase& c, std::ostream* out)
{
    *out << c.name;
}

void run_case(const PipeCase& c)
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    {
        PipeSignalHold hold;
        if (c.own_write && !write_to_a_closed_pipe()) {
            _exit(write_not_broken);
        }
        if (c.from_outside) {
            sent_from_outside(0);
            // Pending for the process by now: nothing here lets it through.
            while (wait(nullptr) < 0 && errno == EINTR) {
            }
        }
        if (c.own_write && !write_to_a_closed_pipe()) {
            _exit(write_not_broken);
        }
        if (c.while_waiting) {
            hold.take_raised();
            sent_from_outside(100);
            ppoll(nullptr, 0, nullptr, hold.wait_mask());
            _exit(wait_over);
        }
    }
    _exit(0);
}

class PipeSignal : public testing::TestWithParam<PipeCase> {};

TEST_P(PipeSignal, ActsOnlyWhereItWasSentFromOutside)
{
    const PipeCase& c = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        run_case(c);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal_number != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number)
            << "wait status " << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hold, PipeSignal,
    testing::Values(PipeCase{"OwnWriteIsTaken", true, false, false, 0},
                    PipeCase{"SentFromOutsideActsAtTheEnd", false, true, false, SIGPIPE},
                    PipeCase{"SentFromOutsideBetweenOwnWritesActsAtTheEnd", true, true, false,
                             SIGPIPE},
                    PipeCase{"SentFromOutsideActsAtOnceDuringAWait", true, false, true, SIGPIPE}),
    [](const testing::TestParamInfo<PipeCase>& tested) { return std::string(tested.param.name); });

// The window thread's own writes never end the process; a SIGPIPE sent to the process meanwhile
// still does, through another thread.
TEST(PipeSignalOnTheWindowThread, OwnWriteIsHeldAndOneFromOutsideStillActs)
{
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(told[0]);
        signal(SIGPIPE, SIG_DFL);
        bgi::platform::Failure failure;
        bgi::platform::Thread thread;
        static bool broken = false;
        if (!thread.start([](void*) noexcept { broken = write_to_a_closed_pipe(); }, nullptr,
                          failure)) {
            _exit(5);
        }
        thread.join();
        if (!broken) {
            _exit(write_not_broken);
        }
        // Alive after the thread's write.
        if (write(told[1], "a", 1) != 1) {
            _exit(6);
        }
        sent_from_outside(0);
        pause();
        _exit(wait_over);
    }
    close(told[1]);
    char alive = 0;
    const ssize_t got = read(told[0], &alive, 1);
    close(told[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(got, 1) << "the window thread's own write ended the process; wait status " << status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "wait status " << status;
}

}  // namespace
