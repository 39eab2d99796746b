// Systems without a process-wide barrier: both sides of a handshake fence for themselves.
#include "platform/process_barrier.h"

namespace bgi::platform {

bool process_barrier_init() noexcept
{
    return false;
}

bool process_barrier() noexcept
{
    return false;
}

}  // namespace bgi::platform
