// Which window system a Linux desktop session offers, from the variables a desktop sets: the one
// choice both Linux window drivers serve their side of.
#include <gtest/gtest.h>

#include <cstdlib>

#include "window/desktop_session.h"

namespace {

using bgi::DesktopSession;

struct SessionCase {
    const char* name;
    const char* sdl_videodriver;  // null: unset
    const char* display;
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
    set("SDL_VIDEODRIVER", session.sdl_videodriver);
    set("DISPLAY", session.display);
    set("WAYLAND_DISPLAY", session.wayland_display);
    EXPECT_EQ(bgi::desktop_session(), session.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Session, DesktopSessionChoice,
    testing::Values(
        SessionCase{"NothingSet", nullptr, nullptr, nullptr, DesktopSession::none},
        SessionCase{"AllEmpty", "", "", "", DesktopSession::none},
        SessionCase{"X11Only", nullptr, ":0", nullptr, DesktopSession::x11},
        SessionCase{"WaylandOnly", nullptr, nullptr, "wayland-0", DesktopSession::wayland},
        SessionCase{"BothOfferedX11IsChosen", nullptr, ":0", "wayland-0", DesktopSession::x11},
        SessionCase{"WaylandNamedWhereBothAreOffered", "wayland", ":0", "wayland-0",
                    DesktopSession::wayland},
        SessionCase{"WaylandNamedFirstInAList", "Wayland,x11", ":0", nullptr,
                    DesktopSession::wayland},
        SessionCase{"X11NamedWhereOnlyWaylandIsOffered", "x11", nullptr, "wayland-0",
                    DesktopSession::x11},
        SessionCase{"AnotherDriverNamedGoesToSdl", "dummy", nullptr, nullptr, DesktopSession::x11},
        SessionCase{"WaylandAfterAnotherDriverIsNotFirst", "x11,wayland", nullptr, "wayland-0",
                    DesktopSession::x11}),
    [](const testing::TestParamInfo<SessionCase>& tested) { return tested.param.name; });

}  // namespace
