// Which window system a Linux desktop session offers, from the variables a desktop sets: the one
// choice both Linux window drivers serve their side of.
#include <gtest/gtest.h>

#include <cstdlib>

#include "window/desktop_session.h"

namespace {

using bgi::DesktopSession;

struct SessionCase {
    const char* name;
    const char* display;  // null: unset
    const char* wayland_display;
    DesktopSession expected;
};

void set(const char* variable, const char* value)
{
    if (value == nullptr) {
        unsetenv(variable);
    } else {
        setenv(variable, value, 1);
    }
}

class DesktopSessionChoice : public testing::TestWithParam<SessionCase> {};

TEST_P(DesktopSessionChoice, FollowsTheDesktopsVariables)
{
    const SessionCase& session = GetParam();
    set("DISPLAY", session.display);
    set("WAYLAND_DISPLAY", session.wayland_display);
    EXPECT_EQ(bgi::desktop_session(), session.expected);
}

// A video driver variable left over from toolkits that read it chooses nothing here.
TEST_P(DesktopSessionChoice, IgnoresAToolkitsVideoDriverVariable)
{
    const SessionCase& session = GetParam();
    set("DISPLAY", session.display);
    set("WAYLAND_DISPLAY", session.wayland_display);
    set("SDL_VIDEODRIVER", "wayland");
    EXPECT_EQ(bgi::desktop_session(), session.expected);
    unsetenv("SDL_VIDEODRIVER");
}

INSTANTIATE_TEST_SUITE_P(
    Session, DesktopSessionChoice,
    testing::Values(SessionCase{"NothingSet", nullptr, nullptr, DesktopSession::none},
                    SessionCase{"BothEmpty", "", "", DesktopSession::none},
                    SessionCase{"X11Only", ":0", nullptr, DesktopSession::x11},
                    SessionCase{"WaylandOnly", nullptr, "wayland-0", DesktopSession::wayland},
                    SessionCase{"EmptyDisplayBesideWayland", "", "wayland-0",
                                DesktopSession::wayland},
                    SessionCase{"BothOfferedX11IsChosen", ":0", "wayland-0", DesktopSession::x11}),
    [](const testing::TestParamInfo<SessionCase>& tested) { return tested.param.name; });

}  // namespace
