#include "wake.h"

#include "platform/process_barrier.h"

namespace bgi {

void WakeFlag::init() noexcept
{
    drawer_fences_ = !platform::process_barrier_init();
}

void WakeFlag::announce_sleep() noexcept
{
    sleeping_.store(true, std::memory_order_relaxed);
    // With the process-wide barrier, the drawer's damage stores made before this point are
    // visible below, or its next load of `sleeping` sees true.
    if (!drawer_fences_ && platform::process_barrier()) {
        return;
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace bgi
