#include "platform/process_barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bgi::platform {

namespace {

bool membarrier(int command) noexcept
{
    return syscall(__NR_membarrier, command, 0, 0) == 0;
}

}  // namespace

bool process_barrier_init() noexcept
{
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED);
}

bool process_barrier() noexcept
{
    // Every thread of the process passes a full barrier before the call returns.
    return membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

}  // namespace bgi::platform
