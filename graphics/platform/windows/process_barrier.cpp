#include "platform/process_barrier.h"

#include "platform/windows/windows_api.h"

namespace bgi::platform {

namespace {

// Wine exports its version from its ntdll. Wine 8.0 accepts FlushProcessWriteBuffers but does
// nothing in it, so there the barrier cannot be trusted.
bool runs_under_wine() noexcept
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool process_barrier_init() noexcept
{
    // FlushProcessWriteBuffers needs no registration and cannot fail (Windows Vista and later).
    return !runs_under_wine();
}

bool process_barrier() noexcept
{
    // Every processor running a thread of this process drains its write buffer before the call
    // returns.
    FlushProcessWriteBuffers();
    return true;
}

}  // namespace bgi::platform
