// Which window system a Linux desktop session offers, from the variables a desktop sets: the one
// choice both Linux window drivers serve their side of.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Both displays offered, but the local X server named is gone: a compositor that answers takes
// the window; where it does not answer either, X11's reason speaks, as DISPLAY comes first.
class DeadDisplay : public testing::Test {
  protected:
    void SetUp() override
    {
        directory_ = testing::TempDir() + "hexstar-session-XXXXXX";
        ASSERT_NE(mkdtemp(directory_.data()), nullptr);
        compositor_ = directory_ + "/wayland-test";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(compositor_.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, compositor_.c_str(), compositor_.size() + 1);
        ASSERT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
    }
    void TearDown() override
    {
        close(listener_);
        unlink(compositor_.c_str());
        rmdir(directory_.c_str());
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    // A local display number no X server of this machine uses.
    static std::string unserved_display()
    {
        for (int number = 64999;; --number) {
            if (!bgi::local_x_server_answers(number)) {
                std::string name(
                    ":");  // appended, not concatenated: GCC 12 warns wrongly on the latter
                name += std::to_string(number);
                return name;
            }
        }
    }

    std::string directory_;
    std::string compositor_;
    int listener_ = -1;
};

TEST_F(DeadDisplay, ALiveCompositorTakesTheWindow)
{
    setenv("DISPLAY", unserved_display().c_str(), 1);
    setenv("WAYLAND_DISPLAY", compositor_.c_str(), 1);
    EXPECT_EQ(bgi::desktop_session(), DesktopSession::wayland);
}

// A compositor that has stopped accepting, its queue of connections full: asking whether it
// answers does not wait for room in the queue, and something does listen there.
TEST_F(DeadDisplay, ACompositorWithAFullQueueIsSeenAtOnce)
{
    std::vector<int> queued;
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, compositor_.c_str(), compositor_.size() + 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    setenv("DISPLAY", unserved_display().c_str(), 1);
    setenv("WAYLAND_DISPLAY", compositor_.c_str(), 1);
    EXPECT_EQ(bgi::desktop_session(), DesktopSession::wayland);
    for (const int fd : queued) {
        close(fd);
    }
}

TEST_F(DeadDisplay, WithADeadCompositorTooX11Speaks)
{
    setenv("DISPLAY", unserved_display().c_str(), 1);
    setenv("WAYLAND_DISPLAY", (directory_ + "/nobody-here").c_str(), 1);
    EXPECT_EQ(bgi::desktop_session(), DesktopSession::x11);
}

TEST_F(DeadDisplay, ARemoteDisplayIsTakenAsItIs)
{
    setenv("DISPLAY", "far-away.example:0", 1);
    setenv("WAYLAND_DISPLAY", compositor_.c_str(), 1);
    EXPECT_EQ(bgi::desktop_session(), DesktopSession::x11);
}

TEST(LocalXDisplayNumber, ReadsOnlyLocalNames)
{
    EXPECT_EQ(bgi::local_x_display_number(":0"), 0);
    EXPECT_EQ(bgi::local_x_display_number(":12.1"), 12);
    EXPECT_EQ(bgi::local_x_display_number("unix:3"), 3);
    EXPECT_EQ(bgi::local_x_display_number("host:0"), -1);
    EXPECT_EQ(bgi::local_x_display_number("screen"), -1);
    EXPECT_EQ(bgi::local_x_display_number(":x"), -1);
    EXPECT_EQ(bgi::local_x_display_number(":99999999999"), -1);
}

}  // namespace
