// libwayland-client loaded at run time: a missing library and one that lacks a call the driver
// makes are told apart for the user, and neither leaves the layer half loaded.
#include <gtest/gtest.h>

#include <string>

#include "window/wayland/wayland_client.h"

namespace {

using bgi::backend::wayland_library;
using bgi::backend::wayland_library_load_from;

TEST(WaylandLibrary, IsRefusedInTheUsersWordsWhenMissingOrTooOldAndThenLoads)
{
    struct Refused {
        const char* file;
        const char* words;
    };
    // libm is a library every system has that offers none of libwayland-client's calls.
    for (const Refused& refused : {Refused{"libhexstar-absent.so.0", "is not installed"},
                                   Refused{"libm.so.6", "is too old"}}) {
        SCOPED_TRACE(refused.file);
        const char* why = nullptr;
        EXPECT_FALSE(wayland_library_load_from(refused.file, &why));
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(refused.words), std::string::npos) << why;
        EXPECT_EQ(wayland_library.wl_display_connect_, nullptr) << "left half loaded";
    }
    const char* why = nullptr;
    ASSERT_TRUE(wayland_library_load_from("libwayland-client.so.0", &why)) << why;
    EXPECT_NE(wayland_library.wl_proxy_marshal_flags_, nullptr);
    // Without a compositor the loaded call answers as libwayland does: no display.
    EXPECT_EQ(wl_display_connect("hexstar-no-such-compositor"), nullptr);
}

}  // namespace
