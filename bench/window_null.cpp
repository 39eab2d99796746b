// The window seam with nothing behind it: no window system, no thread. The benchmarks time the
// drawing path alone; the window never announces sleep, so it is never woken.
#include "window/host.h"

namespace bgi {

bool window_open(const WindowOptions&, Surface&, WakeFlag&, platform::Failure&) noexcept
{
    return true;
}

bool window_wake() noexcept
{
    return true;
}

void window_swap() noexcept {}

bool window_show_error(const char*) noexcept
{
    return false;
}

}  // namespace bgi
