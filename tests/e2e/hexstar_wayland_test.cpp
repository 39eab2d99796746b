// The built hexstar on Wayland, end to end, on real compositors with no X display: weston nested
// in a private Xvfb, where its picture is found in weston's screenshots and it is closed with a
// click on its decoration, made through XTest on weston's own X window; a headless weston, which
// has no seat, and on it runs the session or the process starves (too few descriptors, no
// runtime directory, a compositor that stops answering, an X display that is gone beside it);
// a headless weston whose output is scaled as a HiDPI screen is; a headless weston with no
// desktop windows, which cannot serve the window; a headless sway, which tiles what it can and
// floats what keeps its size, draws the frame itself, and closes windows or makes them
// fullscreen on command; cage, a kiosk that gives its one window the whole screen; and a
// compositor of the test's own that never configures a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cage_server.h"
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

// The cairo plugin's title bar over the picture, and its buttons at the right end, close
// rightmost. The tests that press a button run with that plugin alone, unless they say which.
constexpr int title_bar_height = 24;
constexpr int button_width = 32;
constexpr const char* cairo_plugin = "libdecor-cairo.so";
constexpr const char* gtk_plugin = "libdecor-gtk.so";
// A spot on weston's panel, where no window is placed: the pointer rests there, because weston
// draws it into its screenshots.
constexpr int rest_x = WestonServer::output_width / 2;
constexpr int rest_y = 16;
constexpr auto screenshot_interval = 200ms;

// A directory of libdecor plugins of the test's choice, among those the system has: libdecor
// loads what LIBDECOR_PLUGIN_DIR holds, and prefers its GTK plugin to the cairo one where both
// are there. Removed with its holder.
class PluginChoice {
  public:
    // Holding only `plugin` (none where null); `error` says why where it cannot.
    bool make(const char* plugin, std::string& error)
    {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                              "/hexstar-plugins-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot create " + pattern;
            return false;
        }
        directory_ = pattern;
        if (plugin == nullptr) {
            return true;
        }
        const std::filesystem::path installed =
            std::filesystem::path(HEXSTAR_LIBDECOR_PLUGINS) / plugin;
        std::error_code failed;
        std::filesystem::create_symlink(installed, std::filesystem::path(directory_) / plugin,
                                        failed);
        if (failed) {
            error = "cannot link " + installed.string() + ": " + failed.message();
            return false;
        }
        return true;
    }

    static bool installed(const char* plugin)
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::path(HEXSTAR_LIBDECOR_PLUGINS) / plugin,
                                       ignored);
    }

    void choose_in(Environment& environment) const
    {
        environment.set("LIBDECOR_PLUGIN_DIR", directory_);
    }

    PluginChoice() = default;
    PluginChoice(const PluginChoice&) = delete;
    PluginChoice& operator=(const PluginChoice&) = delete;
    ~PluginChoice()
    {
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }

  private:
    std::string directory_;
};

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

// Reads the output with `screenshot` until `fault` finds nothing wrong with it (an empty report),
// or the process ends. On failure the fault in the last screenshot taken while the process ran,
// with that screenshot written out as `stem`.screenshot.png.
template <class Screenshot, class Fault>
bool wait_for_output(Screenshot screenshot, Fault fault, ChildProcess& process,
                     const std::string& stem, std::string& report)
{
    std::optional<Image> last;
    std::string error;
    report = "no screenshot was taken while hexstar ran";
    poll_until(
        Clock::now() + drawn_bound,
        [&] {
            if (process.ended()) {
                return true;
            }
            if (auto shot = screenshot(error)) {
                last = std::move(shot);
                report = fault(*last);
                return report.empty();
            }
            report = "no screenshot could be taken: " + error;
            return false;
        },
        screenshot_interval);
    if (report.empty()) {
        return true;
    }
    if (last) {
        const std::string path = test_support::output_dir() + "/" + stem + ".screenshot.png";
        report += "; the output is written to " + path;
        if (!test_support::write_png(path, *last, error)) {
            report += " (failed: " + error + ")";
        }
    }
    report += "; hexstar " + describe(process);
    return false;
}

// `picture` with each pixel made a `factor` x `factor` block, as an output at that scale shows a
// surface whose buffer has that scale.
Image scaled(const Image& picture, int factor)
{
    Image bigger = test_support::make_image(picture.width * factor, picture.height * factor);
    for (int y = 0; y < bigger.height; ++y) {
        for (int x = 0; x < bigger.width; ++x) {
            std::memcpy(bigger.at(x, y), picture.at(x / factor, y / factor), 3);
        }
    }
    return bigger;
}

// What is wrong with `shot` as an output that gives the window all of itself: the whole golden
// picture must show, centred on black. Where the client may draw its own frame, a band across
// the top is left to it: the picture is then centred in what lies below. Empty when nothing is.
std::string not_centred_on_black(const Image& shot, bool frame_across_the_top)
{
    const Image& picture = golden();
    const std::optional<Position> at = test_support::find_picture(shot, picture);
    if (!at) {
        return "the whole golden picture is nowhere in the output";
    }
    const std::string where = "the picture is at " + std::to_string(at->x) + ", " +
                              std::to_string(at->y) + " of a " + std::to_string(shot.width) + "x" +
                              std::to_string(shot.height) + " output";
    const int left = at->x;
    const int right = shot.width - at->x - picture.width;
    const int below = shot.height - at->y - picture.height;
    // An odd margin splits either way.
    if (std::abs(left - right) > 1) {
        return where + ": not centred across it";
    }
    if (frame_across_the_top ? at->y < below - 1 : std::abs(at->y - below) > 1) {
        return where + ": not centred up and down";
    }
    const int top = frame_across_the_top ? std::max(0, at->y - below - 1) : 0;
    for (int y = top; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const bool in_picture =
                x >= at->x && x < at->x + picture.width && y >= at->y && y < at->y + picture.height;
            const std::uint8_t* pixel = shot.at(x, y);
            if (!in_picture && (pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0)) {
                return where + ", but the pixel at " + std::to_string(x) + ", " +
                       std::to_string(y) + " around it is not black";
            }
        }
    }
    return {};
}

// The libraries that draw a frame on the client's side (libdecor, its plugins, and the cairo
// and pango they draw with) that process `pid` has mapped, each once; null with the reason when
// its maps cannot be read.
std::optional<std::vector<std::string>> frame_libraries_mapped(pid_t pid, std::string& error)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/maps";
    std::ifstream maps(path);
    if (!maps) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(slash);
        const std::string name = file.substr(file.rfind('/') + 1);
        const bool frame_library = file.find("libdecor") != std::string::npos ||
                                   name.rfind("libcairo", 0) == 0 || name.rfind("libpango", 0) == 0;
        if (frame_library && std::find(found.begin(), found.end(), file) == found.end()) {
            found.push_back(file);
        }
    }
    return found;
}

// Expects that the running `process` has no frame-drawing library mapped.
void expect_no_frame_library(ChildProcess& process)
{
    std::string error;
    const std::optional<std::vector<std::string>> mapped =
        frame_libraries_mapped(process.pid(), error);
    ASSERT_TRUE(mapped) << error << "; hexstar " << describe(process);
    EXPECT_EQ(*mapped, std::vector<std::string>{})
        << "a frame-drawing library is loaded where the compositor draws the frame";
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
        if (!desktop->weston_ || !desktop->plugins_.make(cairo_plugin, error)) {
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

    // The session, with libdecor's cairo plugin alone: the frame whose buttons the tests press.
    Environment environment() const
    {
        Environment environment = wayland_environment(*weston_);
        plugins_.choose_in(environment);
        return environment;
    }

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
    PluginChoice plugins_;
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

// Where each plugin's frame has its close button, as drawn at scale 1 on weston: the title bar's
// height over the picture, and the button's middle from the picture's right edge. GTK's are
// those of its default theme, Adwaita.
struct FrameLayoutCase {
    const char* name;
    const char* plugin;
    int title_bar_height;
    int close_from_right;
};

void PrintTo(const FrameLayoutCase& layout, std::ostream* out)
{
    *out << layout.name;
}

class CloseButton : public WaylandDesktop, public testing::WithParamInterface<FrameLayoutCase> {};

TEST_P(CloseButton, EndsTheRunAtOnceWithStatusZero)
{
    if (!PluginChoice::installed(GetParam().plugin)) {
        GTEST_SKIP() << GetParam().plugin << " is not installed in " << HEXSTAR_LIBDECOR_PLUGINS;
    }
    std::string error;
    PluginChoice plugins;
    ASSERT_TRUE(plugins.make(GetParam().plugin, error)) << error;
    Environment environment = desktop().environment();
    plugins.choose_in(environment);
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    std::string report;
    const std::optional<Position> picture = desktop().wait_for_picture(
        hexstar, std::string("e2e_wayland_close_") + GetParam().name, report);
    ASSERT_TRUE(picture) << report;
    ASSERT_FALSE(hexstar.ended()) << "the hold ended before the click; hexstar "
                                  << describe(hexstar);

    desktop().click_at(picture->x + golden().width - GetParam().close_from_right,
                       picture->y - GetParam().title_bar_height / 2);
    const Clock::time_point clicked = Clock::now();
    expect_closed_promptly(hexstar, clicked);
}

INSTANTIATE_TEST_SUITE_P(E2E, CloseButton,
                         testing::Values(FrameLayoutCase{"Cairo", cairo_plugin, title_bar_height,
                                                         button_width / 2},
                                         FrameLayoutCase{"Gtk", gtk_plugin, 37, 18}),
                         [](const testing::TestParamInfo<FrameLayoutCase>& tried) {
                             return std::string(tried.param.name);
                         });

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

// Each frame libdecor can draw, and none: the window shows the star and the run ends quietly,
// whatever the plugin (or GTK under it) would say on a compositor without a seat, and where no
// plugin loads at all (the window then has no frame).
struct FramePluginCase {
    const char* name;
    const char* plugin;  // null: none
};

void PrintTo(const FramePluginCase& tried, std::ostream* out)
{
    *out << tried.name;
}

class FramePlugin : public testing::TestWithParam<FramePluginCase> {};

TEST_P(FramePlugin, ShowsTheStarAndEndsQuietlyAfterTheHold)
{
    if (GetParam().plugin != nullptr && !PluginChoice::installed(GetParam().plugin)) {
        GTEST_SKIP() << GetParam().plugin << " is not installed in " << HEXSTAR_LIBDECOR_PLUGINS;
    }
    std::string error;
    PluginChoice plugins;
    ASSERT_TRUE(plugins.make(GetParam().plugin, error)) << error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error);
    ASSERT_TRUE(weston) << error;

    Environment environment = wayland_environment(*weston);
    plugins.choose_in(environment);
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    std::string report;
    EXPECT_TRUE(wait_for_picture_in([&](std::string& failed) { return weston->screenshot(failed); },
                                    "weston", hexstar,
                                    std::string("e2e_wayland_plugin_") + GetParam().name, report))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, FramePlugin,
                         testing::Values(FramePluginCase{"Cairo", cairo_plugin},
                                         FramePluginCase{"Gtk", gtk_plugin},
                                         FramePluginCase{"None", nullptr}),
                         [](const testing::TestParamInfo<FramePluginCase>& tried) {
                             return std::string(tried.param.name);
                         });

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
// exactly its size, and the output shows the star in it pixel for pixel. sway draws frames
// itself: the window is in sway's own, and no library for drawing one is ever loaded.
TEST_F(SwayDesktop, FloatsTheWindowAtItsSizeInItsOwnFrameShowsTheStarAndEndsQuietlyAfterTheHold)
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
    EXPECT_NE(window->border, "csd") << "the window draws its own frame";
    EXPECT_NE(window->border, "none") << "the window has no frame";
    EXPECT_NO_FATAL_FAILURE(expect_no_frame_library(hexstar));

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

// Made fullscreen by the compositor, the window is the whole output, larger than the picture:
// all of the picture shows, centred on black.
TEST_F(SwayDesktop, MadeFullscreenShowsTheWholePictureCentredOnBlack)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(desktop())));
    std::string error;
    ASSERT_TRUE(wait_for_sway_window(hexstar, error))
        << "no window in sway's tree (" << error << "); hexstar " << describe(hexstar);

    ASSERT_TRUE(
        desktop().message({"[pid=" + std::to_string(hexstar.pid()) + "] fullscreen enable"}, error))
        << error;
    std::string report;
    EXPECT_TRUE(wait_for_output([](std::string& failed) { return desktop().screenshot(failed); },
                                [](const Image& shot) { return not_centred_on_black(shot, false); },
                                hexstar, "e2e_sway_fullscreen", report))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// A window of its own on sway, found by its process, since several runs share one title.
std::optional<SwayWindow> find_window_of(SwayServer& sway, const ChildProcess& process)
{
    std::string error;
    const std::optional<std::string> tree = sway.message({"-t", "get_tree"}, error);
    return tree ? find_sway_window_of(*tree, process.pid()) : std::nullopt;
}

// sway's close request for the window of `process`, as its kill command sends it.
bool close_window_of(SwayServer& sway, const ChildProcess& process, std::string& error)
{
    return sway.message({"[pid=" + std::to_string(process.pid()) + "] kill"}, error).has_value();
}

// A dozen runs, a few at a time on the shared sway, each closed by sway at a random moment from
// its window's appearance to the end of the hold. Drawing takes a small part of that span, so a
// third of the closes are aimed at its first quarter second, where a close races the drawing
// thread; the rest are spread over the whole span.
TEST_F(SwayDesktop, ClosingAtAnyMomentEndsEveryRunPromptlyAndCleanly)
{
    constexpr int runs = 12;
    constexpr int at_once = 4;
    unsigned seed = std::random_device{}();
    if (const char* fixed = std::getenv("HEXSTAR_E2E_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    }
    std::cout << "seed " << seed << " (rerun with HEXSTAR_E2E_SEED=" << seed << ")" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("HEXSTAR_E2E_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    struct Run {
        std::chrono::milliseconds delay{0};
        ChildProcess process;
        bool appeared = false;
        Clock::time_point appeared_at;
        Clock::time_point requested;
        bool close_sent = false;
        std::string close_error;
    };
    std::vector<Run> all(runs);
    for (int i = 0; i < runs; ++i) {
        const int upper_ms = i % 3 == 0 ? 250 : 4500;
        all[static_cast<std::size_t>(i)].delay =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, upper_ms)(random));
    }

    const Environment environment = wayland_environment(desktop());
    std::size_t next = 0;
    std::vector<Run*> active;
    const Clock::time_point deadline = Clock::now() + runs * run_bound / at_once;
    while ((next < all.size() || !active.empty()) && Clock::now() < deadline) {
        while (active.size() < at_once && next < all.size()) {
            Run& run = all[next++];
            ASSERT_NO_FATAL_FAILURE(start_hexstar(run.process, environment));
            active.push_back(&run);
        }
        for (Run* run : active) {
            if (run->process.ended()) {
                continue;
            }
            if (!run->appeared) {
                if (find_window_of(desktop(), run->process)) {
                    run->appeared = true;
                    run->appeared_at = Clock::now();
                }
            } else if (!run->close_sent && Clock::now() >= run->appeared_at + run->delay) {
                run->requested = Clock::now();
                run->close_sent = true;
                close_window_of(desktop(), run->process, run->close_error);
            }
        }
        std::erase_if(active, [&](Run* run) {
            const Clock::time_point now = Clock::now();
            const bool overdue = run->close_sent ? now > run->requested + 4 * prompt_bound
                                                 : now > run->process.start_time() + run_bound;
            return run->process.ended() || overdue;
        });
        std::this_thread::sleep_for(5ms);
    }

    for (std::size_t i = 0; i < all.size(); ++i) {
        Run& run = all[i];
        SCOPED_TRACE("run " + std::to_string(i) + ", closed " + std::to_string(run.delay.count()) +
                     " ms after its window appeared");
        ASSERT_TRUE(run.process.ended()) << "hexstar did not end; " << describe(run.process);
        ASSERT_TRUE(run.appeared) << "no window appeared; hexstar " << describe(run.process);
        ASSERT_TRUE(run.close_sent)
            << "ended before it was closed; hexstar " << describe(run.process);
        EXPECT_EQ(run.close_error, "") << "sway's kill command failed";
        EXPECT_LT(seconds(run.process.end_time() - run.requested), seconds(prompt_bound))
            << "did not end promptly when closed";
        expect_quiet_success(run.process);
    }
}

// Where the window has to show an error box, Wayland's is the desktop's dialog program. A
// stand-in for it that stays up until it is ended, first on the PATH of the run, writes its
// process id where the test can read it.
class StandInBox {
  public:
    StandInBox()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "hexstar-box-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir_ = pattern;
        const std::string program = dir_ + "/zenity";
        std::ofstream(program) << "#!/bin/sh\necho $$ > " << pid_path() << ".new\nmv " << pid_path()
                               << ".new " << pid_path() << "\nexec sleep 60\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    StandInBox(const StandInBox&) = delete;
    StandInBox& operator=(const StandInBox&) = delete;
    ~StandInBox()
    {
        if (const std::optional<pid_t> box = pid()) {
            kill(*box, SIGKILL);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    bool ready() const { return !dir_.empty(); }

    void put_on_path(Environment& environment) const
    {
        environment.set("PATH", dir_ + ":" + environment.get("PATH").value_or("/usr/bin:/bin"));
    }

    // The box's process, once it has started.
    std::optional<pid_t> pid() const
    {
        std::ifstream in(pid_path());
        long value = 0;
        if (in >> value && value > 0) {
            return static_cast<pid_t>(value);
        }
        return std::nullopt;
    }

  private:
    std::string pid_path() const { return dir_ + "/box.pid"; }

    std::string dir_;
};

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const std::size_t after_name = line.rfind(')');
    return after_name != std::string::npos && after_name + 2 < line.size() &&
           line[after_name + 2] == 'Z';
}

// A close request while an error box is up ends the run at once, as at any other moment, and
// takes the box with it. The layer's probe refuses a second window with a box over its first.
TEST_F(SwayDesktop, ACloseWhileAnErrorBoxIsUpEndsTheRunAtOnceAndTheBoxWithIt)
{
    StandInBox box;
    ASSERT_TRUE(box.ready()) << "no directory for the stand-in box";
    Environment environment = wayland_environment(desktop());
    box.put_on_path(environment);
    ChildProcess probe;
    std::string error;
    ASSERT_TRUE(probe.start({LAYER_PROBE_PATH, "second-window"}, environment, error)) << error;

    std::optional<pid_t> box_pid;
    poll_until(probe.start_time() + appear_bound, [&] {
        box_pid = box.pid();
        return box_pid.has_value() || probe.ended();
    });
    ASSERT_TRUE(box_pid) << "no box was started; the probe " << describe(probe);
    ASSERT_TRUE(find_window_of(desktop(), probe)) << "the probe's window is not in sway's tree";

    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(close_window_of(desktop(), probe, error)) << error;
    expect_closed_promptly(probe, requested);
    EXPECT_TRUE(poll_until(Clock::now() + prompt_bound, [&] { return process_gone(*box_pid); }))
        << "the box outlived the program";
}

// One headless weston, which has no seat, for all tests of a process.
class HeadlessWeston {
  public:
    static std::unique_ptr<HeadlessWeston> start(std::string& error)
    {
        std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error);
        if (!weston) {
            return nullptr;
        }
        std::unique_ptr<HeadlessWeston> desktop(new HeadlessWeston);
        desktop->weston_ = std::move(weston);
        return desktop;
    }

    WestonServer& weston() { return *weston_; }

  private:
    HeadlessWeston() = default;

    std::unique_ptr<WestonServer> weston_;
};

// A run in a session the window cannot be opened in, or by a process starved of descriptors:
// each way the layer tells the user why, in its own words, and no library's line reaches stderr.
struct UnservedCase {
    const char* name;
    int open_files;          // the process's descriptor limit; 0: as the test runs
    bool no_runtime_dir;     // XDG_RUNTIME_DIR unset
    bool long_display_name;  // WAYLAND_DISPLAY longer than a socket's path can be
    // The reason the user reads; "{display}" stands for WAYLAND_DISPLAY.
    const char* reason;
};

void PrintTo(const UnservedCase& unserved, std::ostream* out)
{
    *out << unserved.name;
}

class Unserved : public SharedDesktop<HeadlessWeston>,
                 public testing::WithParamInterface<UnservedCase> {};

TEST_P(Unserved, EndsWithStatusZeroAndOnlyTheReasonAndTheNoWindowLine)
{
    const UnservedCase& unserved = GetParam();
    Environment environment = wayland_environment(desktop().weston());
    if (unserved.no_runtime_dir) {
        environment.unset("XDG_RUNTIME_DIR");
    }
    if (unserved.long_display_name) {
        environment.set("WAYLAND_DISPLAY", std::string(120, 'w'));
    }
    std::string reason = unserved.reason;
    const std::string placeholder = "{display}";
    if (const std::size_t at = reason.find(placeholder); at != std::string::npos) {
        reason.replace(at, placeholder.size(), environment.get("WAYLAND_DISPLAY").value_or(""));
    }
    ChildProcess hexstar;
    if (unserved.open_files > 0) {
        ASSERT_NO_FATAL_FAILURE(limit_open_files(hexstar, unserved.open_files));
    }
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_FALSE(WIFSIGNALED(hexstar.wait_status())) << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
    EXPECT_EQ(lines(hexstar.err()), (std::vector<std::string>{reason, no_window_message}))
        << describe(hexstar);
}

// The descriptor limits are where each step of opening the window first fails: after the
// loader's and the connection's, the wake-up, the memory for the pixels, and the copy libwayland
// sends of it. One more, and the window opens without a frame (ScarceDescriptors).
INSTANTIATE_TEST_SUITE_P(
    E2E, Unserved,
    testing::Values(
        UnservedCase{"FourOpenFilesLeaveNoneForTheWakeUp", 4, false, false,
                     "The window's wake-up could not be made: the process has reached a limit "
                     "(Too many open files)."},
        UnservedCase{"FiveLeaveNoneForThePixels", 5, false, false,
                     "The window's pixels could not be allocated (memfd_create): the process has "
                     "reached a limit (Too many open files)."},
        UnservedCase{"SixLeaveNoneToShareThePixels", 6, false, false,
                     "The window's pixels could not be shared with the compositor: the process "
                     "has reached a limit (Too many open files)."},
        UnservedCase{"NoRuntimeDirectory", 0, true, false,
                     "Cannot connect to the Wayland compositor \"{display}\": XDG_RUNTIME_DIR is "
                     "not set."},
        UnservedCase{"DisplayNameTooLongForASocket", 0, false, true,
                     "Cannot connect to the Wayland compositor \"{display}\": the name is too long "
                     "for a socket path."}),
    [](const testing::TestParamInfo<UnservedCase>& tested) {
        return std::string(tested.param.name);
    });

// Enough descriptors to open the window, too few to spare for a frame: libdecor and its plugin
// are not loaded (GTK's, limited to nine to eleven, crashed inside GTK), and the window shows
// without a frame. The run goes as usual, and nothing reaches stderr.
struct ScarceCase {
    const char* name;
    int open_files;
};

void PrintTo(const ScarceCase& scarce, std::ostream* out)
{
    *out << scarce.name;
}

class ScarceDescriptors : public SharedDesktop<HeadlessWeston>,
                          public testing::WithParamInterface<ScarceCase> {};

TEST_P(ScarceDescriptors, ShowsTheStarAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(limit_open_files(hexstar, GetParam().open_files));
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(desktop().weston())));
    std::string report;
    EXPECT_TRUE(wait_for_picture_in(
        [](std::string& failed) { return desktop().weston().screenshot(failed); }, "weston",
        hexstar, std::string("e2e_wayland_scarce_") + GetParam().name, report))
        << report;
    expect_no_frame_library(hexstar);

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, ScarceDescriptors,
                         testing::Values(ScarceCase{"SevenOpenFiles", 7},
                                         ScarceCase{"NineOpenFiles", 9},
                                         ScarceCase{"ElevenOpenFiles", 11}),
                         [](const testing::TestParamInfo<ScarceCase>& tested) {
                             return std::string(tested.param.name);
                         });

// WAYLAND_DISPLAY may name the socket by its path, and then no runtime directory is needed.
class HeadlessSession : public SharedDesktop<HeadlessWeston> {};

TEST_F(HeadlessSession, AnAbsoluteDisplayNameNeedsNoRuntimeDirectory)
{
    Environment environment = wayland_environment(desktop().weston());
    environment.set("WAYLAND_DISPLAY", environment.get("XDG_RUNTIME_DIR").value_or("") + "/" +
                                           environment.get("WAYLAND_DISPLAY").value_or(""));
    environment.unset("XDG_RUNTIME_DIR");
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    std::string report;
    EXPECT_TRUE(wait_for_picture_in(
        [](std::string& failed) { return desktop().weston().screenshot(failed); }, "weston",
        hexstar, "e2e_wayland_socket_path", report))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// A local X display number no X server answers on: neither its socket in /tmp/.X11-unix nor
// the abstract one of that name takes a connection.
std::string unserved_local_display()
{
    for (int number = 987;; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(path.c_str(), F_OK) == 0) {
            continue;
        }
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.data(), path.size());  // abstract: a NUL first
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        const bool answered =
            probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        if (probe >= 0) {
            close(probe);
        }
        if (!answered) {
            return ":" + std::to_string(number);
        }
    }
}

// A session whose DISPLAY names a local X server that is gone, beside a compositor that answers:
// the window opens on Wayland without a word about the X display.
TEST_F(HeadlessSession, ADeadLocalXDisplayBesideItOpensOnWaylandSilently)
{
    Environment environment = wayland_environment(desktop().weston());
    environment.set("DISPLAY", unserved_local_display());
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    std::string report;
    EXPECT_TRUE(wait_for_picture_in(
        [](std::string& failed) { return desktop().weston().screenshot(failed); }, "weston",
        hexstar, "e2e_wayland_dead_display", report))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// On an output of integer scale s (a HiDPI screen), the window keeps its size in surface pixels
// and fills the output's pixels exactly: each pixel of the picture an s x s block of its colour,
// nothing blurred. Found wherever weston places the window.
struct ScaledOutputCase {
    const char* name;
    int scale;
};

void PrintTo(const ScaledOutputCase& scaled_output, std::ostream* out)
{
    *out << scaled_output.name;
}

class ScaledOutput : public testing::TestWithParam<ScaledOutputCase> {};

TEST_P(ScaledOutput, ShowsEachPixelOfTheStarAsABlockOfTheScale)
{
    const int scale = GetParam().scale;
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error, scale);
    ASSERT_TRUE(weston) << error;
    const Image expected = scaled(golden(), scale);

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(*weston)));
    std::string report;
    EXPECT_TRUE(wait_for_output(
        [&](std::string& failed) { return weston->screenshot(failed); },
        [&](const Image& shot) -> std::string {
            if (shot.width != WestonServer::output_width * scale ||
                shot.height != WestonServer::output_height * scale) {
                return "the output is " + std::to_string(shot.width) + "x" +
                       std::to_string(shot.height) + ", not at scale " + std::to_string(scale);
            }
            return test_support::find_picture(shot, expected)
                       ? std::string()
                       : "the picture scaled by " + std::to_string(scale) +
                             ", pixel for pixel, is nowhere in weston's output";
        },
        hexstar, std::string("e2e_wayland_scaled_") + GetParam().name, report))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, ScaledOutput,
                         testing::Values(ScaledOutputCase{"ScaleTwo", 2},
                                         ScaledOutputCase{"ScaleThree", 3}),
                         [](const testing::TestParamInfo<ScaledOutputCase>& tested) {
                             return std::string(tested.param.name);
                         });

// A kiosk gives its one window the whole output, larger than the picture: all of the picture
// shows, centred on black. cage -d asks for no frame, and none is drawn or loaded; by default it
// leaves the frame to the client, which may draw one across the top.
struct KioskCase {
    const char* name;
    CageServer::Frames frames;
};

void PrintTo(const KioskCase& kiosk, std::ostream* out)
{
    *out << kiosk.name;
}

class Kiosk : public testing::TestWithParam<KioskCase> {};

TEST_P(Kiosk, ShowsTheWholePictureCentredOnBlackAndEndsQuietlyAfterTheHold)
{
    const bool frameless = GetParam().frames == CageServer::Frames::none;
    std::string error;
    const std::unique_ptr<CageServer> cage = CageServer::start(GetParam().frames, error);
    ASSERT_TRUE(cage) << error;

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(*cage)));
    std::string report;
    EXPECT_TRUE(
        wait_for_output([&](std::string& failed) { return cage->screenshot(failed); },
                        [&](const Image& shot) { return not_centred_on_black(shot, !frameless); },
                        hexstar, std::string("e2e_cage_") + GetParam().name, report))
        << report;
    if (frameless && !hexstar.ended()) {
        EXPECT_NO_FATAL_FAILURE(expect_no_frame_library(hexstar));
    }

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Kiosk,
    testing::Values(KioskCase{"Frameless", CageServer::Frames::none},
                    KioskCase{"ClientFrames", CageServer::Frames::client_side}),
    [](const testing::TestParamInfo<KioskCase>& tested) { return std::string(tested.param.name); });

// The error box is the desktop's dialog program: zenity where there is one, else kdialog, each
// called as it expects. Stand-ins on an otherwise empty PATH note how they were called and
// answer OK at once, so the program goes on. On sway, whose seat lets a person dismiss a box.
struct BoxProgramCase {
    const char* name;
    std::vector<std::string> on_path;  // the stand-ins there
    std::string used;
    std::vector<std::string> arguments;
};

void PrintTo(const BoxProgramCase& box_program, std::ostream* out)
{
    *out << box_program.name;
}

class BoxProgram : public SwayDesktop, public testing::WithParamInterface<BoxProgramCase> {};

// What the layer probe's second window is refused with.
constexpr const char* second_window_refusal =
    "A window is already open: this program can have only one.";

TEST_P(BoxProgram, TheRefusalOfASecondWindowIsShownThroughIt)
{
    const BoxProgramCase& tested = GetParam();
    std::string dir = std::filesystem::temp_directory_path() / "hexstar-boxes-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr) << std::strerror(errno);
    struct Remove {
        std::string dir;
        ~Remove()
        {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } remove{dir};
    for (const std::string& program : tested.on_path) {
        const std::string path = dir + "/" + program;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << path << ".called'\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    Environment environment = wayland_environment(desktop());
    environment.set("PATH", dir);
    ChildProcess probe;
    std::string error;
    ASSERT_TRUE(probe.start({LAYER_PROBE_PATH, "second-window"}, environment, error)) << error;
    ASSERT_TRUE(probe.wait_for_end(run_bound)) << "the probe did not end";
    EXPECT_TRUE(WIFEXITED(probe.wait_status()) && WEXITSTATUS(probe.wait_status()) == 0)
        << "the second window was not refused; probe " << describe(probe);
    EXPECT_EQ(probe.out(), "");
    EXPECT_EQ(probe.err(), "");

    for (const std::string& program : tested.on_path) {
        std::ifstream called(dir + "/" + program + ".called");
        std::vector<std::string> arguments;
        for (std::string argument; std::getline(called, argument, '\0');) {
            arguments.push_back(argument);
        }
        if (program == tested.used) {
            EXPECT_TRUE(called.is_open()) << program << " was not called";
            EXPECT_EQ(arguments, tested.arguments) << program << "'s arguments";
        } else {
            EXPECT_FALSE(called.is_open()) << program << " was called too";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2E, BoxProgram,
    testing::Values(BoxProgramCase{"ZenityWhereBothAre",
                                   {"zenity", "kdialog"},
                                   "zenity",
                                   {"--error", "--title=Error", "--no-markup",
                                    std::string("--text=") + second_window_refusal}},
                    BoxProgramCase{"KdialogWhereZenityIsAbsent",
                                   {"kdialog"},
                                   "kdialog",
                                   {"--title", "Error", "--error", second_window_refusal}}),
    [](const testing::TestParamInfo<BoxProgramCase>& tested) {
        return std::string(tested.param.name);
    });

// A compositor that stops answering (here weston, stopped by a signal): the kernel still accepts
// the connection, and nothing comes back. Opening gives up after its bound.
TEST(WaylandCompositorFrozen, OpeningGivesUpWithTheReasonAndStatusZero)
{
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error);
    ASSERT_TRUE(weston) << error;
    weston->process().signal(SIGSTOP);
    struct Thaw {
        WestonServer& weston;
        ~Thaw() { weston.process().signal(SIGCONT); }
    } thaw{*weston};

    const Environment environment = wayland_environment(*weston);
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{"The Wayland compositor \"" +
                                            environment.get("WAYLAND_DISPLAY").value_or("") +
                                            "\" did not answer within 5 seconds.",
                                        no_window_message}))
        << describe(hexstar);
}

// A compositor of the test's own, speaking the wire protocol itself on a socket in a runtime
// directory of its own: it lists what a window needs and answers every round trip, but never
// configures a window, as a compositor stuck after a client asked for one. Served on a thread
// of its own until it is destroyed.
class UnconfiguringCompositor {
  public:
    static constexpr const char* socket_name = "unconfiguring";

    // Null with the reason in `error`.
    static std::unique_ptr<UnconfiguringCompositor> start(std::string& error)
    {
        std::unique_ptr<UnconfiguringCompositor> compositor(new UnconfiguringCompositor);
        std::string pattern =
            std::filesystem::temp_directory_path() / "hexstar-unconfiguring-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = std::string("mkdtemp: ") + std::strerror(errno);
            return nullptr;
        }
        compositor->runtime_dir_ = pattern;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = compositor->runtime_dir_ + "/" + socket_name;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        compositor->listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (compositor->listener_ < 0 ||
            bind(compositor->listener_, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address) != 0 ||
            listen(compositor->listener_, 8) != 0 || pipe2(compositor->stop_, O_CLOEXEC) != 0) {
            error = "the socket " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        compositor->thread_ = std::thread([raw = compositor.get()] { raw->serve(); });
        return compositor;
    }

    UnconfiguringCompositor(const UnconfiguringCompositor&) = delete;
    UnconfiguringCompositor& operator=(const UnconfiguringCompositor&) = delete;
    ~UnconfiguringCompositor()
    {
        if (thread_.joinable()) {
            static_cast<void>(write(stop_[1], "x", 1));
            thread_.join();
        }
        for (const int fd : {listener_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }

    void connect(Environment& environment) const
    {
        environment.set("WAYLAND_DISPLAY", socket_name);
        environment.set("XDG_RUNTIME_DIR", runtime_dir_);
    }

  private:
    struct Client {
        int fd = -1;
        std::vector<std::uint8_t> received;
        std::vector<std::uint32_t> registries;
    };

    // What it lists: what a window and libdecor's plugin bind.
    struct Global {
        const char* interface;
        std::uint32_t version;
    };
    static constexpr Global globals[] = {
        {"wl_compositor", 4}, {"wl_subcompositor", 1}, {"wl_shm", 1}, {"xdg_wm_base", 1}};

    UnconfiguringCompositor() = default;

    // One event: the object, the opcode, then the arguments as words.
    static void send_event(const Client& client, std::uint32_t object, std::uint16_t opcode,
                           const std::vector<std::uint32_t>& arguments)
    {
        std::vector<std::uint32_t> message = {object, 0};
        message.insert(message.end(), arguments.begin(), arguments.end());
        message[1] = static_cast<std::uint32_t>(message.size() * 4) << 16 | opcode;
        static_cast<void>(
            send(client.fd, message.data(), message.size() * 4, MSG_NOSIGNAL | MSG_DONTWAIT));
    }

    // A string argument: its length with the terminating NUL, then its bytes padded to words.
    static void append_string(std::vector<std::uint32_t>& arguments, const std::string& text)
    {
        arguments.push_back(static_cast<std::uint32_t>(text.size() + 1));
        std::string padded = text;
        padded.resize((text.size() + 4) / 4 * 4, '\0');
        for (std::size_t at = 0; at < padded.size(); at += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, padded.data() + at, 4);
            arguments.push_back(word);
        }
    }

    static void handle(Client& client, std::uint32_t object, std::uint16_t opcode,
                       const std::uint32_t* arguments, std::size_t count)
    {
        constexpr std::uint32_t display = 1;
        if (object == display && opcode == 0 && count >= 1) {  // sync: done, then the id is free
            send_event(client, arguments[0], 0, {0});
            send_event(client, display, 1, {arguments[0]});
        } else if (object == display && opcode == 1 && count >= 1) {  // get_registry
            client.registries.push_back(arguments[0]);
            std::uint32_t name = 1;
            for (const Global& global : globals) {
                std::vector<std::uint32_t> announced = {name++};
                append_string(announced, global.interface);
                announced.push_back(global.version);
                send_event(client, arguments[0], 0, announced);
            }
        } else if (opcode == 0 && count >= 2 &&
                   std::find(client.registries.begin(), client.registries.end(), object) !=
                       client.registries.end()) {
            // bind(name, interface, version, id): wl_shm says which formats it takes.
            const std::uint32_t name = arguments[0];
            const std::size_t id_at = 1 + (arguments[1] + 3) / 4 + 2;
            if (name == 3 && id_at < count) {
                send_event(client, arguments[id_at], 0, {0});  // ARGB8888
                send_event(client, arguments[id_at], 0, {1});  // XRGB8888
            }
        }
        // Everything else, configuring the window above all, goes unanswered.
    }

    // False when the client is gone.
    static bool receive(Client& client)
    {
        std::uint8_t buffer[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(client.fd, &message, MSG_CMSG_CLOEXEC);
        // The descriptors clients send (shared memory) are never used.
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                const std::size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < fds; ++i) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                    close(fd);
                }
            }
        }
        if (got <= 0) {
            return false;
        }
        client.received.insert(client.received.end(), buffer, buffer + got);
        for (;;) {
            if (client.received.size() < 8) {
                return true;
            }
            std::uint32_t header[2];
            std::memcpy(header, client.received.data(), sizeof header);
            const std::size_t size = header[1] >> 16;
            if (size < 8 || size % 4 != 0) {
                return false;
            }
            if (client.received.size() < size) {
                return true;
            }
            std::vector<std::uint32_t> arguments((size - 8) / 4);
            if (!arguments.empty()) {
                std::memcpy(arguments.data(), client.received.data() + 8, size - 8);
            }
            handle(client, header[0], static_cast<std::uint16_t>(header[1] & 0xffff),
                   arguments.data(), arguments.size());
            client.received.erase(client.received.begin(),
                                  client.received.begin() + static_cast<std::ptrdiff_t>(size));
        }
    }

    void serve()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Client& client : clients) {
                watched.push_back({client.fd, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
                break;
            }
            if (watched[0].revents != 0) {
                break;
            }
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (watched[i + 2].revents != 0 && !receive(clients[i])) {
                    close(clients[i].fd);
                    clients[i].fd = -1;
                }
            }
            std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
            if ((watched[1].revents & POLLIN) != 0) {
                const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) {
                    clients.push_back(Client{accepted, {}, {}});
                }
            }
        }
        for (const Client& client : clients) {
            close(client.fd);
        }
    }

    std::string runtime_dir_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

TEST(WaylandCompositorNeverConfiguring, OpeningGivesUpWithTheReasonAndStatusZero)
{
    std::string error;
    const std::unique_ptr<UnconfiguringCompositor> compositor =
        UnconfiguringCompositor::start(error);
    ASSERT_TRUE(compositor) << error;

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(*compositor)));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{std::string("The Wayland compositor \"") +
                                            UnconfiguringCompositor::socket_name +
                                            "\" did not configure the window within 5 seconds.",
                                        no_window_message}))
        << describe(hexstar);
}

}  // namespace
}  // namespace e2e
