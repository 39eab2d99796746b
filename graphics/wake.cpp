#include "wake.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace bgi {

namespace {

#if defined(__linux__)
bool membarrier(int command)
{
    return syscall(__NR_membarrier, command, 0, 0) == 0;
}
#endif

}  // namespace

void WakeFlag::init() noexcept
{
#if defined(__linux__)
    drawer_fences_ = !membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED);
#endif
}

void WakeFlag::announce_sleep() noexcept
{
    sleeping_.store(true, std::memory_order_relaxed);
#if defined(__linux__)
    // Every thread of the process passes a full barrier: the drawer's damage stores made before
    // this point are visible below, or its next load of `sleeping` sees true.
    if (!drawer_fences_ && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED)) {
        return;
    }
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace bgi
