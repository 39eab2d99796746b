// The handshake that lets the drawing thread wake the window thread when it has gone to sleep,
// without a locked instruction on the drawing path.
//
// It is Dekker's pattern: the drawer stores damage and then loads `sleeping`; the window thread
// stores `sleeping` and then loads damage. One side must see the other's store. The window side
// pays for that with a process-wide barrier (membarrier on Linux, FlushProcessWriteBuffers on
// Windows), so the drawing side needs only a compiler barrier; where the kernel offers no such
// barrier both sides use a full fence.
#pragma once

#include <atomic>

namespace bgi {

class WakeFlag {
  public:
    // Sets up the process-wide barrier; call before either side runs.
    void init() noexcept;

    // Drawing side, after storing damage: true exactly when the window thread had announced
    // sleep, in which case the caller must wake it.
    bool take_wake_request() noexcept
    {
        if (drawer_fences_) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        return sleeping_.load(std::memory_order_relaxed) &&
               sleeping_.exchange(false, std::memory_order_acq_rel);
    }

    // Window side: announce sleep, then look for damage; block only if there is none, else call
    // cancel_sleep().
    void announce_sleep() noexcept;
    void cancel_sleep() noexcept { sleeping_.store(false, std::memory_order_relaxed); }

  private:
    std::atomic<bool> sleeping_{false};
    bool drawer_fences_ = true;
};

}  // namespace bgi
