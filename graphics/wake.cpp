#include "wake.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include "window/win32/windows_api.h"
#endif

namespace bgi {

namespace {

#if defined(__linux__)
bool membarrier(int command)
{
    return syscall(__NR_membarrier, command, 0, 0) == 0;
}
#elif defined(_WIN32)
// Wine exports its version from its ntdll. Wine 8.0 accepts FlushProcessWriteBuffers but does
// nothing in it, so there the barrier cannot be trusted.
bool runs_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

}  // namespace

void WakeFlag::init() noexcept
{
#if defined(__linux__)
    drawer_fences_ = !membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED);
#elif defined(_WIN32)
    // FlushProcessWriteBuffers needs no registration and cannot fail (Windows Vista and later);
    // under Wine both sides fence instead.
    drawer_fences_ = runs_under_wine();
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
#elif defined(_WIN32)
    // The same process-wide barrier on Windows: every processor running a thread of this process
    // drains its write buffer before the call returns.
    if (!drawer_fences_) {
        FlushProcessWriteBuffers();
        return;
    }
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace bgi
