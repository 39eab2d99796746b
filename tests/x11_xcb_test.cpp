// libxcb loaded at run time, in a process of its own: the first load that succeeds is kept.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
