// The built hexstar on Wayland, end to end, on real compositors with no X display: weston nested
// in a private Xvfb, where its picture is found in weston's screenshots and it is closed with a
// click on its decoration, made through XTest on weston's own X window; a headless weston, which
// has no seat; a headless weston with no desktop windows, which cannot serve the window; and a
// headless sway, which tiles what it can and floats what keeps its size.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "desktop.h"
#include "hexstar_run.h"
#include "png_image.h"
#include "sway_server.h"
#include "weston_server.h"
#include "x_client.h"

namespace e2e {
namespace {

using test_support::Image;
using test_support::Position;

// libdecor's title bar over the picture, and its buttons at the right end, close rightmost.
constexpr int title_bar_height = 24;
constexpr int button_width = 32;
// A spot on weston's panel, where no window is placed: the pointer rests there, because weston
// draws it into its screenshots.
constexpr int rest_x = WestonServer::output_width / 2;
constexpr int rest_y = 16;
constexpr auto screenshot_interval = 200ms;

// What a Wayland session gives hexstar: a compositor and no X display.
template <class Compositor>
Environment wayland_environment(const Compositor& compositor)
{
    Environment environment = hexstar_environment("");
    compositor.connect(environment);
    return environment;
}

// Reads the output with `screenshot` until the golden picture shows in it, and says where. On
// failure a report, with the last screenshot written out as `stem`.screenshot.png.
template <class Screenshot>
std::optional<Position> wait_for_picture_in(Screenshot screenshot, const char* compositor,
                                            ChildProcess& process, const std::string& stem,
                                            std::string& report)
{
    std::optional<Image> last;
    std::optional<Position> found;
    std::string error;
    poll_until(
        Clock::now() + drawn_bound,
        [&] {
            if (auto shot = screenshot(error)) {
                last = std::move(shot);
                found = test_support::find_picture(*last, golden());
            }
            return found.has_value() || process.ended();
        },
        screenshot_interval);
    if (found) {
        return found;
    }
    if (!last) {
        report = "no screenshot could be taken: " + error;
    } else {
        const std::string path = test_support::output_dir() + "/" + stem + ".screenshot.png";
        report = std::string("the golden picture is nowhere in ") + compositor +
                 "'s output, written to " + path;
        if (!test_support::write_png(path, *last, error)) {
            report += " (failed: " + error + ")";
        }
    }
    report += "; hexstar " + describe(process);
    return std::nullopt;
}

// weston nested in an X desktop of its own with no window manager, and the test's connection to
// that X server, through which it reads weston's output and moves and clicks weston's pointer.
class NestedWeston {
  public:
    // Null with the reason in `error`.
    static std::unique_ptr<NestedWeston> start(std::string& error)
    {
        std::unique_ptr<NestedWeston> desktop(new NestedWeston);
        desktop->x_desktop_ = XDesktop::start(error, XServer::WindowManager::none);
        if (!desktop->x_desktop_) {
            return nullptr;
        }
        desktop->weston_ = WestonServer::start_nested(desktop->x_desktop_->display_name(), error);
        if (!desktop->weston_) {
            return nullptr;
        }
        // weston names its window after the output too.
        WindowQuery output = window_titled("Weston Compositor");
        output.title_prefix = true;
        desktop->output_ = wait_for_window(desktop->x(), output, desktop->weston_->process());
        if (desktop->output_ == 0) {
            error =
                "weston's window did not appear; weston said: " + desktop->weston_->process().err();
            return nullptr;
        }
        return desktop;
    }

    WestonServer& weston() { return *weston_; }
    XClient& x() { return x_desktop_->x(); }
    // The X display weston's output window is on.
    const std::string& x_display() const { return x_desktop_->display_name(); }

    Environment environment() const { return wayland_environment(*weston_); }

    // Puts weston's pointer at (x, y) of its output. weston moves its pointer by the X pointer's
    // motion since it last entered weston's window, and can miss that entry while it starts up:
    // entering afresh puts weston's pointer exactly where the X pointer is.
    void point_at(int x, int y)
    {
        x_desktop_->x().move_pointer(output_, WestonServer::output_width + 8,
                                     WestonServer::output_height + 8);
        x_desktop_->x().move_pointer(output_, x, y);
    }

    void click_at(int x, int y)
    {
        point_at(x, y);
        x_desktop_->x().click(output_, x, y);
    }

    // Rests the pointer off the picture, then reads weston's output until the golden picture
    // shows in it, and says where. On failure a report, with the last screenshot written out.
    std::optional<Position> wait_for_picture(ChildProcess& process, const std::string& stem,
                                             std::string& report)
    {
        point_at(rest_x, rest_y);
        return wait_for_picture_in(
            [this](std::string& error) { return weston_->screenshot(error); }, "weston", process,
            stem, report);
    }

    // Waits until no picture of an earlier run shows: weston fades a closed window out, and a
    // picture still fading would pass for the next run's. False with the reason in `error`.
    bool wait_until_clear(std::string& error)
    {
        bool clear = false;
        poll_until(
            Clock::now() + drawn_bound,
            [&] {
                const std::optional<Image> shot = weston_->screenshot(error);
                clear = shot && !test_support::find_picture(*shot, golden());
                return clear;
            },
            screenshot_interval);
        if (!clear && error.empty()) {
            error = "a picture of an earlier run stayed on weston's output";
        }
        return clear;
    }

  private:
    NestedWeston() = default;

    // Declared first, so weston ends before its X server.
    std::unique_ptr<XDesktop> x_desktop_;
    std::unique_ptr<WestonServer> weston_;
    WindowId output_ = 0;
};

// One nested weston for all tests of a process, clear of earlier runs' pictures at each start.
class WaylandDesktop : public SharedDesktop<NestedWeston> {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SharedDesktop::SetUp());
        std::string error;
        ASSERT_TRUE(desktop().wait_until_clear(error)) << error;
    }
};

TEST_F(WaylandDesktop, ShowsTheStarAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    EXPECT_TRUE(desktop().wait_for_picture(hexstar, "e2e_wayland_run", report)) << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

TEST_F(WaylandDesktop, TheDecorationsCloseButtonEndsTheRunAtOnceWithStatusZero)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    const std::optional<Position> picture =
        desktop().wait_for_picture(hexstar, "e2e_wayland_close", report);
    ASSERT_TRUE(picture) << report;
    ASSERT_FALSE(hexstar.ended()) << "the hold ended before the click; hexstar "
                                  << describe(hexstar);

    desktop().click_at(picture->x + golden().width - button_width / 2,
                       picture->y - title_bar_height / 2);
    const Clock::time_point clicked = Clock::now();
    expect_closed_promptly(hexstar, clicked);
}

// The window keeps its size: a click on its maximise button changes nothing, so the picture
// stays where it was, pixel for pixel.
TEST_F(WaylandDesktop, TheMaximiseButtonLeavesTheWindowAsItIs)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    const std::optional<Position> before =
        desktop().wait_for_picture(hexstar, "e2e_wayland_fixed", report);
    ASSERT_TRUE(before) << report;

    desktop().click_at(before->x + golden().width - button_width * 3 / 2,
                       before->y - title_bar_height / 2);
    // weston answers a maximise request at once; give it time to show an answer it should not.
    std::this_thread::sleep_for(700ms);
    ASSERT_FALSE(hexstar.ended()) << "hexstar " << describe(hexstar);
    const std::optional<Position> after =
        desktop().wait_for_picture(hexstar, "e2e_wayland_fixed", report);
    ASSERT_TRUE(after) << report;
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);

    desktop().click_at(after->x + golden().width - button_width / 2,
                       after->y - title_bar_height / 2);
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    expect_quiet_success(hexstar);
}

// Where a session offers both displays, X11 serves the window; a DISPLAY left empty counts as
// unset, so Wayland does. A toolkit's video driver variable changes neither.
struct DisplayChoiceCase {
    const char* name;
    const char* display;  // null: the X server weston runs in
    bool on_x11;
};

void PrintTo(const DisplayChoiceCase& choice, std::ostream* out)
{
    *out << choice.name;
}

class DisplayChoice : public WaylandDesktop,
                      public testing::WithParamInterface<DisplayChoiceCase> {};

TEST_P(DisplayChoice, BothDisplaysOffered)
{
    Environment both = desktop().environment();
    both.set("DISPLAY", GetParam().display != nullptr ? GetParam().display : desktop().x_display());
    both.set("SDL_VIDEODRIVER", "wayland");
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, both));

    // An X window of hexstar's is a top-level window of the X server weston runs in.
    if (GetParam().on_x11) {
        EXPECT_TRUE(wait_for_window(desktop().x(), window_of(hexstar), hexstar) != 0 &&
                    !hexstar.ended())
            << "no X window appeared; hexstar " << describe(hexstar);
    } else {
        std::string report;
        EXPECT_TRUE(desktop().wait_for_picture(hexstar, "e2e_wayland_chosen", report)) << report;
        EXPECT_EQ(find_window(desktop().x(), window_of(hexstar)), 0u) << "the window went to X11";
    }
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    expect_quiet_success(hexstar);
}

INSTANTIATE_TEST_SUITE_P(E2E, DisplayChoice,
                         testing::Values(DisplayChoiceCase{"X11ByDefault", nullptr, true},
                                         DisplayChoiceCase{"WaylandWhereDisplayIsEmpty", "",
                                                           false}),
                         [](const testing::TestParamInfo<DisplayChoiceCase>& tested) {
                             return std::string(tested.param.name);
                         });

// weston dies under a running hexstar: as on X11, the run ends at once, by its own exit with
// the reason and status 1, not as if the user had closed the window. The case has a weston of
// its own, since the shared one must survive.
TEST(WaylandCompositorLost, DuringTheHoldEndsPromptlyWithTheMessageAndStatusOne)
{
    std::string error;
    const std::unique_ptr<NestedWeston> desktop = NestedWeston::start(error);
    ASSERT_TRUE(desktop) << error;
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop->environment()));
    std::string report;
    ASSERT_TRUE(desktop->wait_for_picture(hexstar, "e2e_wayland_lost", report)) << report;

    desktop->weston().kill_abruptly();
    const Clock::time_point lost = Clock::now();
    ASSERT_NO_FATAL_FAILURE(expect_prompt_end(hexstar, lost, 1, "the compositor went away"));
    // The same single line as on X11.
    EXPECT_EQ(lines(hexstar.err()), std::vector<std::string>{display_lost_message})
        << describe(hexstar);
}

// weston's headless backend offers no seat: a window that only shows a picture needs none.
TEST(WaylandWithoutSeat, ShowsTheStarAndEndsQuietlyAfterTheHold)
{
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error);
    ASSERT_TRUE(weston) << error;

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(*weston)));
    std::string report;
    EXPECT_TRUE(wait_for_picture_in([&](std::string& failed) { return weston->screenshot(failed); },
                                    "weston", hexstar, "e2e_wayland_no_seat", report))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// weston's fullscreen shell offers no desktop windows (xdg_wm_base): the window cannot be shown,
// and the user is told what the compositor lacks.
TEST(WaylandWithoutDesktopWindows, EndsWithStatusZeroAndAReasonNamingWhatIsMissing)
{
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_without_desktop_windows(error);
    ASSERT_TRUE(weston) << error;

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(*weston)));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_LT(seconds(hexstar.end_time() - hexstar.start_time()), 4.5)
        << "took about as long as a shown picture";
    const std::string reason = expect_reasoned_failure(hexstar);
    EXPECT_NE(reason.find("xdg_wm_base"), std::string::npos) << describe(hexstar);
}

// One headless sway for all tests of a process.
class SwayDesktop : public SharedDesktop<SwayServer> {
  protected:
    // The window titled "Windows BGI" in sway's tree, once there is one; null when none appears
    // within the bound or the process ends.
    static std::optional<SwayWindow> wait_for_sway_window(ChildProcess& process, std::string& error)
    {
        std::optional<SwayWindow> window;
        poll_until(
            process.start_time() + appear_bound,
            [&] {
                if (const auto tree = desktop().message({"-t", "get_tree"}, error)) {
                    window = find_sway_window(*tree, window_title);
                }
                return window.has_value() || process.ended();
            },
            50ms);
        return window;
    }
};

// A tiling compositor floats a window whose minimum and maximum sizes are equal: the window keeps
// exactly its size, and the output shows the star in it pixel for pixel.
TEST_F(SwayDesktop, FloatsTheWindowAtItsSizeShowsTheStarAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(desktop())));
    std::string report;
    const std::optional<Position> picture =
        wait_for_picture_in([](std::string& failed) { return desktop().screenshot(failed); },
                            "sway", hexstar, "e2e_sway_run", report);
    ASSERT_TRUE(picture) << report;

    // Read once the picture shows: sway places a floating window after its first frame.
    std::string error;
    const std::optional<SwayWindow> window = wait_for_sway_window(hexstar, error);
    ASSERT_TRUE(window) << "no window in sway's tree (" << error << "); hexstar "
                        << describe(hexstar);
    EXPECT_EQ(window->type, "floating_con");
    EXPECT_EQ(window->width, golden().width);
    EXPECT_EQ(window->height, golden().height);
    EXPECT_EQ(picture->x, window->x);
    EXPECT_EQ(picture->y, window->y);

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// sway's kill command is the compositor's close request, as its Mod+Shift+Q binding sends it.
TEST_F(SwayDesktop, ItsKillCommandEndsTheRunAtOnceWithStatusZero)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(desktop())));
    std::string error;
    ASSERT_TRUE(wait_for_sway_window(hexstar, error))
        << "no window in sway's tree (" << error << "); hexstar " << describe(hexstar);
    ASSERT_FALSE(hexstar.ended()) << "hexstar " << describe(hexstar);

    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(desktop().message({std::string("[title=\"") + window_title + "\"] kill"}, error))
        << error;
    expect_closed_promptly(hexstar, requested);
}

}  // namespace
}  // namespace e2e
