// Waiting on descriptors through signals: a wait a signal's handler interrupts goes on for the
// rest of its time, and still sees what arrives meanwhile.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/poll_wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A signal handler may touch little more than a lock-free atomic like this one. SetUp sets it to
// zero, so each test counts only its own signals.
std::atomic<int> handled{0};

void count_signal(int)
{
    handled.fetch_add(1);
}

// Interrupts `thread` with SIGUSR1, handled without SA_RESTART, every few milliseconds while it
// lives.
class Interrupter {
  public:
    // The handler is installed before the sending thread starts, because SIGUSR1's default action
    // would end the process.
    explicit Interrupter(pthread_t thread)
    {
        struct sigaction action {};
        action.sa_handler = count_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &before_);
        interrupting_ = std::thread([this, thread] {
            while (!done_.load()) {
                pthread_kill(thread, SIGUSR1);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~Interrupter()
    {
        // The sender is stopped and joined before the old action returns; a signal sent after that
        // could meet the default action and end the test program.
        done_.store(true);
        interrupting_.join();
        sigaction(SIGUSR1, &before_, nullptr);
    }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;

  private:
    struct sigaction before_ {};
    std::atomic<bool> done_{false};
    std::thread interrupting_;
};

class PollWait : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(ends_), 0);
        handled.store(0);
    }
    void TearDown() override
    {
        close(ends_[0]);
        close(ends_[1]);
    }
    int ends_[2] = {-1, -1};
};

TEST_F(PollWait, AWaitWithABoundLastsItsWholeTimeThroughInterruptions)
{
    pollfd readable{ends_[0], POLLIN, 0};
    const auto start = Clock::now();
    int ready = -1;
    {
        // Signals about 5 ms apart give some 60 interruptions in 300 ms. A wait that began its
        // full 300 ms anew after each would not end while they keep coming, and one that gave up
        // at the first would return far too early.
        const Interrupter interrupter(pthread_self());
        ready = bgi::platform::poll_wait(&readable, 1, 300);
    }
    EXPECT_EQ(ready, 0) << "the interruption ended the wait";
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_GT(handled.load(), 0) << "no signal came during the wait";
}

TEST_F(PollWait, AWaitWithoutABoundSeesWhatArrivesAfterInterruptions)
{
    // The byte comes after 200 ms, when some 40 signals have already hit the waiting thread.
    // Signals go to that thread alone, so the writer's sleep is not cut short.
    std::thread writer([this] {
        std::this_thread::sleep_for(200ms);
        const char byte = 'x';
        ASSERT_EQ(write(ends_[1], &byte, 1), 1);
    });
    pollfd readable{ends_[0], POLLIN, 0};
    int ready = -1;
    {
        const Interrupter interrupter(pthread_self());
        ready = bgi::platform::poll_wait(&readable, 1, -1);
    }
    writer.join();
    EXPECT_EQ(ready, 1);
    EXPECT_NE(readable.revents & POLLIN, 0);
    EXPECT_GT(handled.load(), 0) << "no signal came during the wait";
}

}  // namespace
