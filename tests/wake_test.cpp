// The wake-up handshake between the drawing thread and a window thread that goes to sleep when
// there is nothing to show. A lost wake-up leaves the sleeper blocked while damage waits; here
// that shows as damage nobody takes within a generous time, and the test fails instead of
// hanging.
#include "wake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "surface.h"

namespace {

using namespace std::chrono_literals;

constexpr auto lost_after = 20s;  // far beyond any scheduling delay, sanitizers included

TEST(WakeFlag, AWakeRequestIsTakenOnlyAfterSleepWasAnnounced)
{
    bgi::WakeFlag wake;
    wake.init();
    EXPECT_FALSE(wake.take_wake_request());
    wake.announce_sleep();
    EXPECT_TRUE(wake.take_wake_request());
    EXPECT_FALSE(wake.take_wake_request()) << "one announced sleep, one wake-up";
    wake.announce_sleep();
    wake.cancel_sleep();
    EXPECT_FALSE(wake.take_wake_request()) << "a cancelled sleep needs no wake-up";
}

// Spins for about `count` cycles without touching memory another thread uses.
void spin(std::uint32_t count)
{
    for (; count > 0; --count) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

// The two sides run in rounds. Each round both are released together; the window side then
// announces sleep and looks for damage, blocking until woken if it sees none, while the drawing
// side paints a pixel and wakes it if asked to. The drawing side starts earlier after a round in
// which the window side blocked and later after one in which it found damage, so its start
// settles where the two sequences overlap, however long the window side's barrier takes; small random delays on both sides then land each
// side's store both just before and just after the other side's load. A round whose wake-up was
// lost leaves the window side blocked with damage on the surface; it waits `lost_after` and the
// test fails.
class Rounds {
  public:
    explicit Rounds(bool use_process_barrier) : surface_(bgi::Surface::create(64, 64))
    {
        if (use_process_barrier) {
            wake_.init();
        }
    }

    // Returns the first lost round's description, or "".
    std::string run(int rounds)
    {
        std::thread window_thread([this, rounds] { window_side(rounds); });
        drawing_side(rounds);
        window_thread.join();
        return lost_;
    }

    int blocked_rounds() const { return blocked_rounds_; }

  private:
    void window_side(int rounds)
    {
        std::mt19937 random(1);
        for (int round = 0; round < rounds; ++round) {
            if (!wait_for(go_, round)) {
                return;
            }
            spin(random() % 64);
            bool blocked = false;
            for (;;) {
                wake_.announce_sleep();
                if (surface_->any_damage()) {
                    wake_.cancel_sleep();
                    take_damage();
                    break;
                }
                std::unique_lock lock(mutex_);
                if (!woken_.wait_for(lock, lost_after, [this] { return wake_pending_; })) {
                    lost_ = "round " + std::to_string(round) +
                            ": the damage was never shown, a wake-up was lost";
                    done_.store(-2, std::memory_order_release);
                    return;
                }
                wake_pending_ = false;
                blocked = true;
            }
            blocked_rounds_ += blocked ? 1 : 0;
            last_blocked_.store(blocked, std::memory_order_relaxed);
            done_.store(round, std::memory_order_release);
        }
    }

    void drawing_side(int rounds)
    {
        std::mt19937 random(2);
        std::uint32_t delay = 0;
        for (int round = 0; round < rounds; ++round) {
            if (!wait_for(done_, round - 1)) {
                return;
            }
            if (round > 0) {
                // Steps in proportion to the delay, so that it settles within a few hundred
                // rounds whether the window side needs a hundred cycles to reach its load or,
                // with the process barrier on a loaded machine, a hundred microseconds.
                const std::uint32_t step = std::max<std::uint32_t>(16, delay / 8);
                if (last_blocked_.load(std::memory_order_relaxed)) {
                    delay = delay > step ? delay - step : 0;
                } else {
                    delay = std::min(delay + step, longest_delay);
                }
            }
            go_.store(round, std::memory_order_release);
            spin(delay + random() % 64);
            // Still late after this long, the window side is not running: give it the CPU.
            if (delay > yield_after) {
                std::this_thread::yield();
            }
            const int x = static_cast<int>(random() % 64);
            const int y = static_cast<int>(random() % 64);
            surface_->set_color(1 + round % 15);
            surface_->draw_line(x, y, x, y);
            if (wake_.take_wake_request()) {
                std::lock_guard lock(mutex_);
                wake_pending_ = true;
                woken_.notify_one();
            }
        }
        wait_for(done_, rounds - 1);
    }

    // Spins until `flag` holds `value`; false once the other side has given up.
    static bool wait_for(const std::atomic<int>& flag, int value)
    {
        for (std::uint32_t polls = 1;; ++polls) {
            const int seen = flag.load(std::memory_order_acquire);
            if (seen == value) {
                return true;
            }
            if (seen == -2) {
                return false;
            }
            if (polls % 1024 == 0) {
                std::this_thread::yield();
            }
        }
    }

    void take_damage()
    {
        for (int ty = 0; ty < surface_->tiles_y(); ++ty) {
            for (int tx = 0; tx < surface_->tiles_x(); ++tx) {
                surface_->take_tile(tx, ty);
            }
        }
    }

    std::unique_ptr<bgi::Surface> surface_;
    bgi::WakeFlag wake_;
    static constexpr std::uint32_t yield_after = 50000;
    static constexpr std::uint32_t longest_delay = 1u << 24;

    std::atomic<int> go_{-1};
    std::atomic<int> done_{-1};
    std::atomic<bool> last_blocked_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_pending_ = false;
    std::string lost_;
    int blocked_rounds_ = 0;
};

class WakeHandshake : public testing::TestWithParam<bool> {};

TEST_P(WakeHandshake, NoWakeUpIsLostOverManyRounds)
{
    constexpr int rounds = 20000;
    Rounds handshake(GetParam());
    const std::string lost = handshake.run(rounds);
    ASSERT_EQ(lost, "");
    // Both outcomes of the race must have happened many times, or it was never run.
    EXPECT_GT(handshake.blocked_rounds(), rounds / 100);
    EXPECT_LT(handshake.blocked_rounds(), rounds - rounds / 100);
}

INSTANTIATE_TEST_SUITE_P(Barriers, WakeHandshake, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& barrier) {
                             return barrier.param ? std::string("ProcessBarrier")
                                                  : std::string("FencesOnBothSides");
                         });

}  // namespace
