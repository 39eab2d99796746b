// libxcb loaded at run time, in a process of its own: the first load that succeeds is kept.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "memory_limits.h"
#include "window/x11/x11_xcb.h"

namespace {

// libxcb loaded at run time: a missing library, a missing MIT-SHM part and one that lacks a call
// the driver makes are each told apart for the user, and none leaves the layer half loaded.
TEST(X11Library, IsRefusedInTheUsersWordsWhenMissingOrTooOldAndThenLoads)
{
    struct Refused {
        const char* core;
        const char* shm;
        const char* words;
    };
    // libm is a library every system has that offers none of libxcb's calls.
    for (const Refused& refused :
         {Refused{"libhexstar-absent.so.1", "libxcb-shm.so.0", "libxcb.so.1, is not installed"},
          Refused{"libxcb.so.1", "libhexstar-absent.so.0", "libxcb-shm.so.0, is not installed"},
          Refused{"libm.so.6", "libxcb-shm.so.0", "is too old"}}) {
        SCOPED_TRACE(refused.core);
        const char* why = nullptr;
        EXPECT_FALSE(bgi::backend::x11_library_load_from(refused.core, refused.shm, &why));
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(refused.words), std::string::npos) << why;
        EXPECT_EQ(bgi::backend::x11_library.xcb_connect_, nullptr) << "left half loaded";
    }
    const char* why = nullptr;
    ASSERT_TRUE(bgi::backend::x11_library_load(&why)) << why;
    EXPECT_NE(bgi::backend::x11_library.xcb_shm_id_, nullptr);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Loads libxcb with no more memory than the process maps already (ulimit -v), printing why it
// could not; status 0 where it could not, 1 where it could, 3 where no limit could be set.
[[noreturn]] void load_without_memory()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const auto limit =
        static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) {
        std::_Exit(3);
    }
    const char* why = nullptr;
    if (bgi::backend::x11_library_load(&why)) {
        std::_Exit(1);
    }
    std::fprintf(stderr, "%s\n", why);
    std::_Exit(0);
}

// A library the process has no memory to map is not called missing: the limit is named. (The
// sanitizers' runtimes need memory of their own to run at all.)
TEST(X11LibraryDeathTest, ThatCannotBeMappedForWantOfMemoryIsSaidToMeetALimit)
{
    if (!test_support::memory_limits_take_effect()) {
        GTEST_SKIP() << "memory limits the process sets take no effect here (qemu-user)";
    }
    EXPECT_EXIT(load_without_memory(), testing::ExitedWithCode(0),
                "^Cannot show a window on X11: its client library could not be loaded: the "
                "process has reached a limit \\(Cannot allocate memory\\)\\.\n$");
}
#endif

}  // namespace
