// Whether memory limits that a process sets on itself take effect where the tests run.
#pragma once

#include <sys/resource.h>

namespace test_support {

// qemu-user accepts setrlimit for the address space and the data size but applies neither (they
// would bound the emulator's own allocations), and getrlimit then reports the old limits. A soft
// limit lowered by one and read back tells such a system apart; the old limit is put back.
inline bool memory_limits_take_effect()
{
    for (const int kind : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit before{};
        if (getrlimit(kind, &before) != 0 || before.rlim_cur == 0) {
            return false;
        }
        rlimit lowered = before;
        lowered.rlim_cur = before.rlim_cur - 1;
        rlimit after{};
        const bool taken = setrlimit(kind, &lowered) == 0 && getrlimit(kind, &after) == 0 &&
                           after.rlim_cur == lowered.rlim_cur;
        setrlimit(kind, &before);
        if (!taken) {
            return false;
        }
    }
    return true;
}

}  // namespace test_support
