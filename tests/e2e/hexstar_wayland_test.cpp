// The built hexstar on Wayland, end to end, on real compositors with no X display: weston nested
// in a private Xvfb, where the window's frame (the layer's own, as weston draws none) and picture
// are found in weston's screenshots, and its buttons, title bar and the "Error" box are pressed
// and typed at through XTest on weston's own X window; a headless weston, which has no seat, and
// on it runs the session or the process starves (too few descriptors, too little memory or stack,
// no runtime directory, a compositor that stops answering, an X display that is gone beside it);
// a headless weston whose output is scaled as a HiDPI screen is; a headless weston with no
// desktop windows, which cannot serve the window; a headless sway, which floats what keeps its
// size, draws the frame itself, and closes windows or makes them fullscreen on command; cage, a
// kiosk that gives its one window the whole screen; and a compositor of the test's own that never
// configures a window.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cage_server.h"
#include "child_process.h"
#include "desktop.h"
#include "frame_on_screen.h"
#include "hexstar_run.h"
#include "png_image.h"
#include "sway_server.h"
#include "weston_server.h"
#include "x_client.h"

namespace e2e {
namespace {

using test_support::Image;
using test_support::Position;

// A spot at the top of weston's panel, where no window is placed: the pointer rests there,
// because weston draws it into its screenshots, and its arrow reaches down the panel's height
// from there (weston places windows right under the panel).
constexpr int rest_x = WestonServer::output_width / 2;
constexpr int rest_y = 1;
constexpr int panel_height = 32;
constexpr auto screenshot_interval = 200ms;
// Long enough for weston to show an answer to a request it has taken (a maximised window, a
// second click's effect) that it should not have shown.
constexpr auto settle_time = 700ms;

// What the layer probe's second window is refused with.
constexpr const char* second_window_refusal =
    "A window is already open: this program can have only one.";

// The probe's window, in surface pixels.
constexpr int probe_width = 200;
constexpr int probe_height = 100;

// Expects that `process`, while it runs, has no toolkit library mapped (the layer draws its
// frame and its box itself: no libdecor and its plugins, cairo, pango, fontconfig, GLib or GTK),
// and no library of X11's. Nothing to look at once it has ended.
void expect_no_toolkit_library(ChildProcess& process)
{
    expect_no_library_mapped(
        process, {"libdecor", "libcairo", "libpango", "libfontconfig", "libglib", "libgobject",
                  "libgio", "libgtk", "libgdk", "libxcb", "libX"});
}

// What a Wayland session gives hexstar: a compositor and no X display.
template <class Compositor>
Environment wayland_environment(const Compositor& compositor)
{
    Environment environment = hexstar_environment("");
    compositor.connect(environment);
    return environment;
}

// The golden picture alone, as the pictures wait_for_picture_in looks for by default.
const std::vector<Image>& golden_alone()
{
    static const std::vector<Image> pictures = {golden()};
    return pictures;
}

// Reads the output with `screenshot` until one of `pictures` (the golden picture unless told)
// shows in it, and says where; the run found must have no toolkit library mapped. On failure a
// report, with the last screenshot taken while the process ran written out as
// `stem`.screenshot.png.
template <class Screenshot>
std::optional<Position> wait_for_picture_in(Screenshot screenshot, const char* compositor,
                                            ChildProcess& process, const std::string& stem,
                                            std::string& report,
                                            const std::vector<Image>& pictures = golden_alone())
{
    std::optional<Image> last;
    std::optional<Position> found;
    std::string error;
    poll_until(
        Clock::now() + drawn_bound,
        [&] {
            if (process.ended()) {
                return true;
            }
            if (auto shot = screenshot(error)) {
                last = std::move(shot);
                for (const Image& picture : pictures) {
                    found = found ? found : test_support::find_picture(*last, picture);
                }
            }
            return found.has_value();
        },
        screenshot_interval);
    if (found) {
        expect_no_toolkit_library(process);
        return found;
    }
    if (!last) {
        report = "no screenshot was taken while hexstar ran " + error;
    } else {
        const std::string path = test_support::output_dir() + "/" + stem + ".screenshot.png";
        report = std::string("the picture looked for is nowhere in ") + compositor +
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
        expect_no_toolkit_library(process);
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
// picture must show, centred on black. Where the client draws its own frame, the title bar alone
// goes across the top (a window that fills the output has no border), of the frame's colours
// only, with a glyph on each of its buttons at the right end; the picture is then centred in what
// lies below. Empty when nothing is.
std::string not_centred_on_black(const Image& shot, bool title_bar_across_the_top)
{
    const Image& picture = golden();
    const std::optional<Position> at = test_support::find_picture(shot, picture);
    if (!at) {
        return "the whole golden picture is nowhere in the output";
    }
    const std::string where = "the picture is at " + std::to_string(at->x) + ", " +
                              std::to_string(at->y) + " of a " + std::to_string(shot.width) + "x" +
                              std::to_string(shot.height) + " output";
    const int top = title_bar_across_the_top ? frame_bar_height : 0;
    const int left = at->x;
    const int right = shot.width - at->x - picture.width;
    const int above = at->y - top;
    const int below = shot.height - at->y - picture.height;
    // An odd margin splits either way.
    if (std::abs(left - right) > 1) {
        return where + ": not centred across it";
    }
    if (std::abs(above - below) > 1) {
        return where + ": not centred up and down" +
               (title_bar_across_the_top ? " below a title bar" : "");
    }
    if (title_bar_across_the_top) {
        const std::uint32_t bar = colour_at(shot, 0, 0);
        const FrameColours look = bar == active_frame.bar ? active_frame : inactive_frame;
        if (bar != look.bar) {
            return where + ", but the top left pixel is not the title bar's colour";
        }
        const auto glyph_in = [&](int from_x, int to_x) {
            for (int y = 0; y < top; ++y) {
                for (int x = from_x; x < to_x; ++x) {
                    if (colour_at(shot, x, y) == look.glyph) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (int y = 0; y < top; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const std::uint32_t colour = colour_at(shot, x, y);
                if (colour != look.bar && colour != look.glyph) {
                    return where + ", but the title bar has a pixel of another colour at " +
                           std::to_string(x) + ", " + std::to_string(y);
                }
            }
        }
        if (!glyph_in(shot.width - frame_button_width, shot.width) ||
            !glyph_in(shot.width - 2 * frame_button_width, shot.width - frame_button_width)) {
            return where + ", but the title bar's right end has no close and minimise buttons";
        }
    }
    for (int y = top; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const bool in_picture =
                x >= at->x && x < at->x + picture.width && y >= at->y && y < at->y + picture.height;
            if (!in_picture && colour_at(shot, x, y) != 0) {
                return where + ", but the pixel at " + std::to_string(x) + ", " +
                       std::to_string(y) + " around it is not black";
            }
        }
    }
    return {};
}

const std::string golden_frame_path = test_support::golden_dir() + "/hexstar-wayland-frame.png";

// The golden picture of the finished star in the window's own frame, focused, as weston shows it
// at scale 1; read once it can be.
const Image& golden_frame()
{
    static Image image;
    if (image.width == 0) {
        std::string error;
        if (!test_support::read_png(golden_frame_path, image, error)) {
            ADD_FAILURE() << error << " (made by HEXSTAR_UPDATE_GOLDEN=1 "
                          << "wayland_e2e_test --gtest_filter='*OwnFrame*')";
        }
    }
    return image;
}

// The framed star as an output at `scale` shows it, focused or not: a compositor without a seat
// never gives the window the focus.
std::vector<Image> framed_stars(int scale)
{
    return {scaled(golden_frame(), scale),
            scaled(in_look(golden_frame(), active_frame, inactive_frame), scale)};
}

// weston nested in an X desktop of its own with no window manager, and the test's connection to
// that X server, through which it reads weston's output and moves and clicks weston's pointer and
// types at weston. With no window manager the X server's focus follows the pointer, so keys
// reach weston while its pointer is in weston's window.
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

    std::optional<Image> screenshot(std::string& error) { return weston_->screenshot(error); }

    // Puts weston's pointer at (x, y) of its output. weston moves its pointer by the X pointer's
    // motion since it last entered weston's window, and can miss that entry while it starts up:
    // entering afresh puts weston's pointer exactly where the X pointer is.
    void point_at(int x, int y)
    {
        x_desktop_->x().move_pointer(output_, WestonServer::output_width + 8,
                                     WestonServer::output_height + 8);
        x_desktop_->x().move_pointer(output_, x, y);
    }

    void click_at(Position at)
    {
        point_at(at.x, at.y);
        x_desktop_->x().click(output_, at.x, at.y);
    }

    // Two clicks on the spot, well within any double-click time.
    void double_click_at(Position at)
    {
        point_at(at.x, at.y);
        for (int i = 0; i < 2; ++i) {
            x_desktop_->x().press_button(output_, at.x, at.y);
            x_desktop_->x().release_button();
        }
    }

    // Presses the first button at `from`, moves there to `to` in steps, as a hand does, and lets
    // go.
    void drag(Position from, Position to)
    {
        point_at(from.x, from.y);
        x_desktop_->x().press_button(output_, from.x, from.y);
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            std::this_thread::sleep_for(20ms);
            x_desktop_->x().move_pointer(output_, from.x + (to.x - from.x) * i / steps,
                                         from.y + (to.y - from.y) * i / steps);
        }
        std::this_thread::sleep_for(50ms);
        x_desktop_->x().release_button();
    }

    // Presses the first button at `at` and lets go at once, as the first or second click of a
    // double click.
    void press_and_release_at(Position at)
    {
        point_at(at.x, at.y);
        x_desktop_->x().press_button(output_, at.x, at.y);
        x_desktop_->x().release_button();
    }

    // Holds `key` down in whichever window weston gives the keyboard, the pointer resting on
    // the panel, until release_key(); the X server's autorepeat repeats it meanwhile.
    bool press_key(const std::string& key)
    {
        point_at(rest_x, rest_y);
        return x_desktop_->x().press_key(key);
    }
    bool release_key(const std::string& key) { return x_desktop_->x().release_key(key); }

    // Types `keys` (pressed in order, released in reverse) into whichever window weston gives
    // the keyboard, the pointer resting on the panel meanwhile.
    bool press_keys(const std::vector<std::string>& keys)
    {
        point_at(rest_x, rest_y);
        return x_desktop_->x().press_keys(keys);
    }

    // Rests the pointer off the picture, then reads weston's output until one of `pictures`
    // shows in it, and says where. On failure a report, with the last screenshot written out.
    std::optional<Position> wait_for_picture(ChildProcess& process, const std::string& stem,
                                             std::string& report,
                                             const std::vector<Image>& pictures = golden_alone())
    {
        point_at(rest_x, rest_y);
        return wait_for_picture_in(
            [this](std::string& error) { return weston_->screenshot(error); }, "weston", process,
            stem, report, pictures);
    }

    // The window of the golden picture in its frame, focused, once weston shows it; null with a
    // report where it does not, with the last screenshot written out.
    std::optional<FramedWindow> wait_for_framed_star(ChildProcess& process, const std::string& stem,
                                                     std::string& report)
    {
        const std::optional<Position> at =
            wait_for_picture(process, stem, report, {golden_frame()});
        if (!at) {
            return std::nullopt;
        }
        return FramedWindow{Rect{at->x, at->y, golden_frame().width, golden_frame().height}, true};
    }

    // Reads weston's output until the "Error" box shows, while `process` runs. False with a
    // report where it does not, with the last screenshot written out.
    bool wait_for_error_box(ChildProcess& process, const std::string& stem, ErrorBox& box,
                            std::string& report)
    {
        point_at(rest_x, rest_y);
        return wait_for_output(
            [this](std::string& error) { return weston_->screenshot(error); },
            [&](const Image& shot) {
                std::string why_not;
                if (const std::optional<ErrorBox> found = find_error_box(shot, why_not)) {
                    box = *found;
                    return std::string();
                }
                return why_not;
            },
            process, stem, report);
    }

    // Waits until nothing of an earlier run shows: no star, no box, no probe window. weston
    // fades a closed window out, and one still fading would pass for the next run's. False
    // with the reason in `error`.
    bool wait_until_clear(std::string& error)
    {
        bool clear = false;
        poll_until(
            Clock::now() + drawn_bound,
            [&] {
                const std::optional<Image> shot = weston_->screenshot(error);
                std::string ignored;
                clear = shot && !test_support::find_picture(*shot, golden()) &&
                        !find_error_box(*shot, ignored) &&
                        !find_framed_window(*shot, probe_width, probe_height, 0x000000);
                return clear;
            },
            screenshot_interval);
        if (!clear && error.empty()) {
            error = "a window of an earlier run stayed on weston's output";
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

// One nested weston for all tests of a process, clear of earlier runs' windows at each start.
class WaylandDesktop : public SharedDesktop<NestedWeston> {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SharedDesktop::SetUp());
        std::string error;
        ASSERT_TRUE(desktop().wait_until_clear(error)) << error;
    }
};

// weston draws no frame for its clients: the window is in the layer's own, focused, pixel for
// pixel the golden picture of frame and star. HEXSTAR_UPDATE_GOLDEN=1 writes that golden picture
// from this run's screenshot.
TEST_F(WaylandDesktop, ShowsTheStarInItsOwnFrameAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    const std::optional<Position> star =
        desktop().wait_for_picture(hexstar, "e2e_wayland_run", report);
    ASSERT_TRUE(star) << report;

    // The frame around the star as weston shows it, each time it is read.
    std::string error;
    const auto framed = [&]() -> std::optional<Image> {
        std::optional<Image> shot = desktop().screenshot(error);
        const int x = star->x - frame_content_left;
        const int y = star->y - frame_content_top;
        const int width = golden().width + frame_extra_width;
        const int height = golden().height + frame_extra_height;
        if (!shot || x < 0 || y < 0 || x + width > shot->width || y + height > shot->height) {
            error = shot ? "the frame would reach past the output" : error;
            return std::nullopt;
        }
        Image cut = test_support::make_image(width, height);
        for (int row = 0; row < height; ++row) {
            std::memcpy(cut.at(0, row), shot->at(x, y + row), static_cast<std::size_t>(width) * 3);
        }
        return cut;
    };
    if (std::getenv("HEXSTAR_UPDATE_GOLDEN") != nullptr) {
        std::this_thread::sleep_for(settle_time);  // focused by then
        const std::optional<Image> now = framed();
        ASSERT_TRUE(now) << error;
        ASSERT_TRUE(test_support::write_png(golden_frame_path, *now, error)) << error;
    }
    std::optional<Image> last;
    poll_until(
        Clock::now() + wm_bound,
        [&] {
            if (hexstar.ended()) {
                return true;
            }
            last = framed();
            return last && same_pixels(*last, golden_frame());
        },
        screenshot_interval);
    ASSERT_TRUE(last) << error;
    const std::string differences = test_support::compare_images(
        golden_frame(), *last, test_support::output_dir() + "/e2e_wayland_frame");
    EXPECT_EQ(differences, "") << "the framed window differs from " << golden_frame_path;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// Stopped and continued again and again through the whole run, as job control or a debugger
// does: the waits on the compositor and the hold go on after the interruptions, and the run is
// as any other, the exact picture held five seconds, then status 0 with nothing printed.
TEST_F(WaylandDesktop, StoppedAndContinuedThroughoutTheRunShowsThePictureAndEndsQuietly)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    StoppedAndContinued stops(hexstar);
    std::string report;
    EXPECT_TRUE(desktop().wait_for_picture(hexstar, "e2e_wayland_stopped_and_continued", report))
        << report;
    expect_held_then_quiet_end(hexstar, 4.9, 40.0);
    EXPECT_GE(stops.finish(), 20) << "hexstar was hardly stopped at all";
}

// The frame's buttons, clicked (pressed and released) as a person does. Close ends the run at
// once, with status 0; minimise takes the window off the screen, and the run goes on to the end
// of its hold.
enum class FrameButton { close, minimise };

void PrintTo(FrameButton button, std::ostream* out)
{
    *out << (button == FrameButton::close ? "Close" : "Minimise");
}

class FrameButtons : public WaylandDesktop, public testing::WithParamInterface<FrameButton> {};

TEST_P(FrameButtons, DoWhatTheySay)
{
    const bool close = GetParam() == FrameButton::close;
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    const std::optional<FramedWindow> window = desktop().wait_for_framed_star(
        hexstar, close ? "e2e_wayland_close" : "e2e_wayland_minimise", report);
    ASSERT_TRUE(window) << report;
    ASSERT_FALSE(hexstar.ended()) << "the hold ended before the click; hexstar "
                                  << describe(hexstar);

    desktop().click_at(close ? window->close_button() : window->minimise_button());
    const Clock::time_point clicked = Clock::now();
    if (close) {
        expect_closed_promptly(hexstar, clicked);
        return;
    }
    desktop().point_at(rest_x, rest_y);
    std::string error;
    bool gone = false;
    poll_until(
        clicked + wm_bound,
        [&] {
            if (hexstar.ended()) {
                return true;
            }
            const std::optional<Image> shot = desktop().screenshot(error);
            gone = shot && !test_support::find_picture(*shot, golden());
            return gone;
        },
        screenshot_interval);
    EXPECT_TRUE(gone) << "the picture stayed on the screen while hexstar ran " << error;
    EXPECT_FALSE(hexstar.ended()) << "minimising ended the run; hexstar " << describe(hexstar);
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, FrameButtons,
                         testing::Values(FrameButton::close, FrameButton::minimise),
                         [](const testing::TestParamInfo<FrameButton>& tried) {
                             return std::string(tried.param == FrameButton::close ? "Close"
                                                                                  : "Minimise");
                         });

// A drag on the title bar moves the window by the drag's offset, the picture whole at its new
// place.
TEST_F(WaylandDesktop, ADragOnTheTitleBarMovesTheWindowByItsOffset)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    const std::optional<FramedWindow> before =
        desktop().wait_for_framed_star(hexstar, "e2e_wayland_drag", report);
    ASSERT_TRUE(before) << report;

    // Towards the middle of the room weston leaves around the window, so it stays on the output.
    const int dx =
        before->frame.x < (WestonServer::output_width - before->frame.width) / 2 ? 37 : -37;
    const int dy =
        before->frame.y < (WestonServer::output_height - before->frame.height) / 2 ? 19 : -19;
    const Position from = before->bar_spot();
    desktop().drag(from, Position{from.x + dx, from.y + dy});

    const std::optional<FramedWindow> after =
        desktop().wait_for_framed_star(hexstar, "e2e_wayland_dragged", report);
    ASSERT_TRUE(after) << report;
    EXPECT_EQ(after->frame.x, before->frame.x + dx);
    EXPECT_EQ(after->frame.y, before->frame.y + dy);
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// The window can be neither resized nor maximised: what would maximise it elsewhere changes
// nothing, so the framed picture stays where it was, pixel for pixel. weston maximises a window
// on Super+Shift+M even where the window cannot be resized: the layer asks at once to leave that
// state.
enum class NoChange { double_click_on_the_title_bar, maximise_key_binding };

void PrintTo(NoChange gesture, std::ostream* out)
{
    *out << (gesture == NoChange::double_click_on_the_title_bar ? "DoubleClickOnTheTitleBar"
                                                                : "MaximiseKeyBinding");
}

class FixedWindow : public WaylandDesktop, public testing::WithParamInterface<NoChange> {};

TEST_P(FixedWindow, StaysAsItIs)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    const std::optional<FramedWindow> before =
        desktop().wait_for_framed_star(hexstar, "e2e_wayland_fixed", report);
    ASSERT_TRUE(before) << report;

    if (GetParam() == NoChange::double_click_on_the_title_bar) {
        desktop().double_click_at(before->bar_spot());
    } else {
        ASSERT_TRUE(desktop().press_keys({"Super_L", "Shift_L", "m"}))
            << "no keycode for Super_L, Shift_L or m";
    }
    std::this_thread::sleep_for(settle_time);
    ASSERT_FALSE(hexstar.ended()) << "hexstar " << describe(hexstar);
    const std::optional<FramedWindow> after =
        desktop().wait_for_framed_star(hexstar, "e2e_wayland_fixed", report);
    ASSERT_TRUE(after) << report;
    EXPECT_EQ(after->frame.x, before->frame.x);
    EXPECT_EQ(after->frame.y, before->frame.y);
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, FixedWindow,
                         testing::Values(NoChange::double_click_on_the_title_bar,
                                         NoChange::maximise_key_binding),
                         [](const testing::TestParamInfo<NoChange>& tried) {
                             std::ostringstream name;
                             PrintTo(tried.param, &name);
                             return name.str();
                         });

// The layer's "Error" box: the probe asks for a second window while its first is open, and the
// refusal shows in a box of the layer's own, in its frame, until it is dismissed: by each of the
// keys that answer a box, pressed and released while it has the focus, or by a click on its OK
// button. The probe then goes on and ends with status 0, having printed nothing.
struct BoxDismissalCase {
    const char* name;
    std::vector<std::string> keys;  // empty: a click on OK
};

void PrintTo(const BoxDismissalCase& dismissal, std::ostream* out)
{
    *out << dismissal.name;
}

class ErrorBoxDismissal : public WaylandDesktop,
                          public testing::WithParamInterface<BoxDismissalCase> {};

void start_probe(ChildProcess& probe, const Environment& environment)
{
    std::string error;
    std::vector<std::string> command = program_command("HEXSTAR_E2E_LAYER_PROBE", LAYER_PROBE_PATH);
    command.emplace_back("second-window");
    ASSERT_TRUE(probe.start(command, environment, error)) << error;
}

TEST_P(ErrorBoxDismissal, LetsTheProgramGoOn)
{
    // A session tuned for older programs sends GTK to X11; the box is the layer's own window on
    // the compositor, which no toolkit variable reaches.
    Environment environment = desktop().environment();
    environment.set("GDK_BACKEND", "x11");
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, environment));
    ErrorBox box;
    std::string report;
    ASSERT_TRUE(desktop().wait_for_error_box(
        probe, std::string("e2e_wayland_box_") + GetParam().name, box, report))
        << report;
    EXPECT_NO_FATAL_FAILURE(expect_no_toolkit_library(probe));

    const Clock::time_point dismissed = Clock::now();
    if (GetParam().keys.empty()) {
        desktop().click_at(Position{box.ok_button.x + box.ok_button.width / 2,
                                    box.ok_button.y + box.ok_button.height / 2});
    } else {
        ASSERT_TRUE(desktop().press_keys(GetParam().keys)) << "no keycode for the key";
    }
    ASSERT_NO_FATAL_FAILURE(expect_prompt_end(probe, dismissed, 0, "the box was dismissed"));
    EXPECT_EQ(probe.err(), "");
}

INSTANTIATE_TEST_SUITE_P(E2E, ErrorBoxDismissal,
                         testing::Values(BoxDismissalCase{"Return", {"Return"}},
                                         BoxDismissalCase{"KeypadEnter", {"KP_Enter"}},
                                         BoxDismissalCase{"Escape", {"Escape"}},
                                         BoxDismissalCase{"Space", {"space"}},
                                         BoxDismissalCase{"ClickOnOk", {}}),
                         [](const testing::TestParamInfo<BoxDismissalCase>& tried) {
                             return std::string(tried.param.name);
                         });

// Other keys leave the box up and the program waiting.
TEST_F(WaylandDesktop, TheErrorBoxStaysUpForOtherKeys)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, desktop().environment()));
    ErrorBox box;
    std::string report;
    ASSERT_TRUE(desktop().wait_for_error_box(probe, "e2e_wayland_box_other_keys", box, report))
        << report;

    ASSERT_TRUE(desktop().press_keys({"a"}));
    ASSERT_TRUE(desktop().press_keys({"Tab"}));
    ASSERT_TRUE(desktop().press_keys({"BackSpace"}));
    std::this_thread::sleep_for(settle_time);
    ASSERT_FALSE(probe.ended()) << "the box went away; the probe " << describe(probe);
    ASSERT_TRUE(desktop().wait_for_error_box(probe, "e2e_wayland_box_other_keys", box, report))
        << report;

    ASSERT_TRUE(desktop().press_keys({"Escape"}));
    const Clock::time_point dismissed = Clock::now();
    ASSERT_NO_FATAL_FAILURE(expect_prompt_end(probe, dismissed, 0, "the box was dismissed"));
    EXPECT_EQ(probe.err(), "");
}

// A box takes only what was meant for it: what answered the first of hexstar's two boxes does not
// answer the second as well. The window thread cannot start (limit_to_no_threads), so both boxes
// come from the drawing thread, each on a connection of its own; each test has its first box up.
class TwoBoxes : public WaylandDesktop {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WaylandDesktop::SetUp());
        ASSERT_NO_FATAL_FAILURE(start_run());
    }

    void start_run()
    {
        hexstar_ = std::make_unique<ChildProcess>();
        std::string why;
        if (!limit_to_no_threads(*hexstar_, why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_NO_FATAL_FAILURE(start_hexstar(*hexstar_, desktop().environment()));
        std::string report;
        ASSERT_TRUE(
            desktop().wait_for_error_box(*hexstar_, "e2e_wayland_two_boxes", first_, report))
            << report;
    }

    // The second box is up with the run waiting for it, and a fresh Return ends the run.
    void expect_second_box_stays_then_answers()
    {
        std::this_thread::sleep_for(settle_time);
        ASSERT_FALSE(hexstar_->ended())
            << "the second box went too; hexstar " << describe(*hexstar_);
        ErrorBox second;
        std::string report;
        ASSERT_TRUE(
            desktop().wait_for_error_box(*hexstar_, "e2e_wayland_second_box", second, report))
            << report;
        ASSERT_TRUE(desktop().press_keys({"Return"}));
        const Clock::time_point dismissed = Clock::now();
        ASSERT_NO_FATAL_FAILURE(
            expect_prompt_end(*hexstar_, dismissed, 0, "the second box was dismissed"));
        EXPECT_EQ(hexstar_->err(), "");
    }

    std::unique_ptr<ChildProcess> hexstar_;
    ErrorBox first_;
};

// Return held down on the first box, past the X server's repeat delay (660 ms by default) with
// repeats coming, then let go: the first box goes and the second stays for a Return pressed
// afresh.
TEST_F(TwoBoxes, HoldingReturnOnTheFirstBoxLeavesTheSecondUp)
{
    ASSERT_TRUE(desktop().press_key("Return"));
    struct Release {
        NestedWeston& desktop;
        ~Release() { desktop.release_key("Return"); }
    } release{desktop()};
    std::this_thread::sleep_for(1500ms);
    desktop().release_key("Return");
    ASSERT_NO_FATAL_FAILURE(expect_second_box_stays_then_answers());
}

// Two clicks on OK as a double click, the second on the second box's OK once it shows: the first
// answers the first box, the second is not the second box's. weston places each box where it
// likes; a run whose second box shows too late for a double click is tried again.
TEST_F(TwoBoxes, ADoubleClickOnTheFirstBoxsOkLeavesTheSecondUp)
{
    // Well within the layer's double-click time of 500 ms.
    constexpr auto double_click = 400ms;
    const auto centre = [](const ErrorBox& box) {
        return Position{box.ok_button.x + box.ok_button.width / 2,
                        box.ok_button.y + box.ok_button.height / 2};
    };
    for (int run = 0; run < 3; ++run) {
        if (run > 0) {
            hexstar_->stop();
            std::string error;
            ASSERT_TRUE(desktop().wait_until_clear(error)) << error;
            ASSERT_NO_FATAL_FAILURE(start_run());
        }
        const Position first_ok = centre(first_);
        desktop().point_at(first_ok.x, first_ok.y);
        std::this_thread::sleep_for(100ms);
        const Clock::time_point pressed = Clock::now();
        desktop().press_and_release_at(first_ok);
        // The second box: one of another size or place than the first, which may still be
        // fading out.
        std::optional<ErrorBox> second;
        poll_until(Clock::now() + appear_bound, [&] {
            std::string error;
            std::string why_not;
            if (const std::optional<Image> shot = desktop().screenshot(error)) {
                second = find_error_box(*shot, why_not);
                if (second && centre(*second).x == first_ok.x && centre(*second).y == first_ok.y &&
                    second->content.width == first_.content.width) {
                    second.reset();
                }
            }
            return second.has_value() || hexstar_->ended();
        });
        ASSERT_TRUE(second) << "no second box showed; hexstar " << describe(*hexstar_);
        if (Clock::now() - pressed > double_click) {
            continue;
        }
        desktop().press_and_release_at(centre(*second));
        ASSERT_NO_FATAL_FAILURE(expect_second_box_stays_then_answers());
        return;
    }
    GTEST_SKIP() << "the second box never showed within a double click of the first's";
}

// A double click that begins on the program's window and ends on the box's OK leaves the box up:
// only a click of its own answers it.
TEST_F(WaylandDesktop, ADoubleClickFromTheWindowOntoTheBoxsOkLeavesTheBoxUp)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, desktop().environment()));
    ErrorBox box;
    std::string report;
    ASSERT_TRUE(desktop().wait_for_error_box(probe, "e2e_wayland_box_after_window", box, report))
        << report;
    std::string error;
    const std::optional<Image> shot = desktop().screenshot(error);
    ASSERT_TRUE(shot) << error;
    const std::optional<FramedWindow> window =
        find_framed_window(*shot, probe_width, probe_height, 0x000000);
    ASSERT_TRUE(window) << "the probe's window was not on weston's output with the box";
    const Position ok{box.ok_button.x + box.ok_button.width / 2,
                      box.ok_button.y + box.ok_button.height / 2};
    // Both presses within a few milliseconds, well inside the layer's double-click time.
    desktop().press_and_release_at(
        Position{window->content_x() + probe_width / 2, window->content_y() + probe_height / 2});
    desktop().press_and_release_at(ok);
    std::this_thread::sleep_for(settle_time);
    ASSERT_FALSE(probe.ended()) << "the second click of a double click answered the box; the probe "
                                << describe(probe);
    ASSERT_TRUE(desktop().wait_for_error_box(probe, "e2e_wayland_box_after_window", box, report))
        << report;
    const Clock::time_point dismissed = Clock::now();
    desktop().click_at(Position{box.ok_button.x + box.ok_button.width / 2,
                                box.ok_button.y + box.ok_button.height / 2});
    ASSERT_NO_FATAL_FAILURE(expect_prompt_end(probe, dismissed, 0, "the box was dismissed"));
    EXPECT_EQ(probe.err(), "");
}

// A signal sent while a box is up ends the run by that signal, as it would any program that does
// not catch it: on the box of the drawing thread (the first of two) and on the window thread's
// (the refusal of the probe's second window) alike.
struct SignalUnderBox {
    const char* name;
    int signal_number;
    bool window_threads_box;
};

void PrintTo(const SignalUnderBox& sent, std::ostream* out)
{
    *out << sent.name;
}

class SignalWhileABoxIsUp : public WaylandDesktop,
                            public testing::WithParamInterface<SignalUnderBox> {};

TEST_P(SignalWhileABoxIsUp, EndsTheRunByThatSignal)
{
    ChildProcess process;
    if (GetParam().window_threads_box) {
        ASSERT_NO_FATAL_FAILURE(start_probe(process, desktop().environment()));
    } else {
        std::string why;
        if (!limit_to_no_threads(process, why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_NO_FATAL_FAILURE(start_hexstar(process, desktop().environment()));
    }
    ErrorBox box;
    std::string report;
    ASSERT_TRUE(desktop().wait_for_error_box(
        process, std::string("e2e_wayland_box_signal_") + GetParam().name, box, report))
        << report;
    process.signal(GetParam().signal_number);
    expect_ended_by_signal(process, Clock::now(), GetParam().signal_number);
}

INSTANTIATE_TEST_SUITE_P(E2E, SignalWhileABoxIsUp,
                         testing::Values(SignalUnderBox{"PipeOnTheFirstOfTwo", SIGPIPE, false},
                                         SignalUnderBox{"TermOnTheFirstOfTwo", SIGTERM, false},
                                         SignalUnderBox{"PipeOnTheRefusal", SIGPIPE, true},
                                         SignalUnderBox{"TermOnTheRefusal", SIGTERM, true}),
                         [](const testing::TestParamInfo<SignalUnderBox>& tried) {
                             return std::string(tried.param.name);
                         });

// SIGPIPE sent during the hold ends the run by it, though the window thread holds it back.
TEST_F(WaylandDesktop, APipeSignalDuringTheHoldEndsTheRunByIt)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, desktop().environment()));
    std::string report;
    ASSERT_TRUE(desktop().wait_for_framed_star(hexstar, "e2e_wayland_pipe_signal", report))
        << report;
    hexstar.signal(SIGPIPE);
    expect_ended_by_signal(hexstar, Clock::now(), SIGPIPE);
}

// While the box is up the program's window is still served: the close button of its frame ends
// the run at once with status 0, box and all. The box may lie over that button, and is moved
// out of the way by its own title bar first.
TEST_F(WaylandDesktop, TheWindowsCloseButtonEndsTheRunAtOnceWhileTheErrorBoxIsUp)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, desktop().environment()));
    ErrorBox box;
    std::string report;
    ASSERT_TRUE(desktop().wait_for_error_box(probe, "e2e_wayland_box_close", box, report))
        << report;

    std::optional<FramedWindow> window;
    std::string error;
    const int box_width = box.window.frame.width;
    const int box_height = box.window.frame.height;
    // Corners of the output for the box, its bar left in reach below weston's panel.
    const Position corners[] = {
        {0, panel_height},
        {WestonServer::output_width - box_width, WestonServer::output_height - box_height},
        {WestonServer::output_width - box_width, panel_height},
        {0, WestonServer::output_height - box_height}};
    for (std::size_t moves = 0;; ++moves) {
        std::optional<Image> shot = desktop().screenshot(error);
        ASSERT_TRUE(shot) << error;
        window = find_framed_window(*shot, probe_width, probe_height, 0x000000);
        if (window || moves == std::size(corners)) {
            break;
        }
        std::string why_not;
        const std::optional<ErrorBox> now = find_error_box(*shot, why_not);
        ASSERT_TRUE(now) << why_not;
        const Position grip = now->window.bar_spot();
        desktop().drag(grip, Position{grip.x + corners[moves].x - now->window.frame.x,
                                      grip.y + corners[moves].y - now->window.frame.y});
        desktop().point_at(rest_x, rest_y);
        std::this_thread::sleep_for(screenshot_interval);
    }
    ASSERT_TRUE(window) << "the probe's window is nowhere whole in weston's output";
    ASSERT_FALSE(probe.ended()) << "the probe " << describe(probe);

    desktop().click_at(window->close_button());
    expect_closed_promptly(probe, Clock::now());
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

// weston's headless backend offers no seat: a window that only shows a picture needs none. The
// window is in its own frame, never focused.
TEST(WaylandWithoutSeat, ShowsTheStarInItsOwnFrameAndEndsQuietlyAfterTheHold)
{
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error);
    ASSERT_TRUE(weston) << error;

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(*weston)));
    std::string report;
    EXPECT_TRUE(wait_for_picture_in([&](std::string& failed) { return weston->screenshot(failed); },
                                    "weston", hexstar, "e2e_wayland_no_seat", report,
                                    framed_stars(1)))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// With no seat nobody could dismiss a box: the refusal of the probe's second window goes to
// standard error instead, and the probe goes on.
TEST(WaylandWithoutSeat, TheRefusalGoesToStandardErrorForWantOfABox)
{
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error);
    ASSERT_TRUE(weston) << error;

    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, wayland_environment(*weston)));
    ASSERT_TRUE(probe.wait_for_end(run_bound)) << "the probe did not end";
    EXPECT_TRUE(WIFEXITED(probe.wait_status()) && WEXITSTATUS(probe.wait_status()) == 0)
        << "the second window was not refused; the probe " << describe(probe);
    EXPECT_EQ(probe.out(), "");
    EXPECT_EQ(lines(probe.err()), std::vector<std::string>{second_window_refusal})
        << describe(probe);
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
    // The window titled "Windows BGI" in sway's tree, once there is one, its process having no
    // toolkit library mapped; null when none appears within the bound or the process ends.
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
        if (window) {
            expect_no_toolkit_library(process);
        }
        return window;
    }
};

// A tiling compositor floats a window whose minimum and maximum sizes are equal: the window keeps
// exactly its size, and the output shows the star in it pixel for pixel. sway draws frames
// itself: the window is in sway's own, and draws none of its own.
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
    const std::optional<Image> shot = desktop().screenshot(error);
    ASSERT_TRUE(shot) << error;
    EXPECT_FALSE(frame_at(*shot, picture->x - frame_content_left, picture->y - frame_content_top,
                          golden().width, golden().height))
        << "the window has a frame of its own inside sway's";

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

// The box of `process` in sway's tree, where it is up.
std::optional<SwayWindow> find_box_of(SwayServer& sway, const ChildProcess& process)
{
    std::string error;
    const std::optional<std::string> tree = sway.message({"-t", "get_tree"}, error);
    if (!tree) {
        return std::nullopt;
    }
    std::optional<SwayWindow> box = find_sway_window(*tree, "Error");
    return box && box->pid == process.pid() ? box : std::nullopt;
}

// The probe's refusal in its box on sway, the probe's window beside it; each test ends the probe
// a way of its own while the box is up.
class SwayErrorBox : public SwayDesktop {
  protected:
    void start_with_box(ChildProcess& probe)
    {
        ASSERT_NO_FATAL_FAILURE(start_probe(probe, wayland_environment(desktop())));
        std::optional<SwayWindow> box;
        poll_until(
            probe.start_time() + appear_bound,
            [&] {
                box = find_box_of(desktop(), probe);
                return box.has_value() || probe.ended();
            },
            50ms);
        ASSERT_TRUE(box) << "no box of the probe in sway's tree; the probe " << describe(probe);
        EXPECT_NE(box->border, "csd") << "the box draws its own frame where sway draws one";
        ASSERT_NO_FATAL_FAILURE(expect_no_toolkit_library(probe));
    }
};

// The compositor's close request for the program's window, while the box is up, ends the run at
// once with status 0.
TEST_F(SwayErrorBox, ACloseOfTheWindowEndsTheRunAtOnce)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_with_box(probe));
    std::string error;
    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(desktop().message({"[title=\"Probe\"] kill"}, error)) << error;
    expect_closed_promptly(probe, requested);
}

// The box is a window of the process's own: a process ended by a signal leaves nothing of it on
// the screen.
TEST_F(SwayErrorBox, LeavesNoWindowOfAProcessEndedBySigterm)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_with_box(probe));
    probe.signal(SIGTERM);
    ASSERT_TRUE(probe.wait_for_end(prompt_bound)) << "the probe outlived SIGTERM";
    EXPECT_TRUE(poll_until(Clock::now() + prompt_bound, [&] {
        return !find_window_of(desktop(), probe);
    })) << "a window of the ended probe stayed in sway's tree";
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

    // Reads the output until one of `pictures` shows in it, and says where; as
    // wait_for_picture_in.
    std::optional<Position> wait_for_picture(ChildProcess& process, const std::string& stem,
                                             std::string& report,
                                             const std::vector<Image>& pictures)
    {
        return wait_for_picture_in(
            [this](std::string& error) { return weston_->screenshot(error); }, "weston", process,
            stem, report, pictures);
    }

  private:
    HeadlessWeston() = default;

    std::unique_ptr<WestonServer> weston_;
};

// A run in a session the window cannot be opened in, or by a process with few descriptors: each
// way the layer tells the user why, in its own words, and no library's line reaches stderr; or,
// with enough descriptors, the framed star and a quiet end.
struct UnservedCase {
    const char* name;
    int open_files;          // the process's descriptor limit; 0: as the test runs
    bool no_runtime_dir;     // XDG_RUNTIME_DIR unset
    bool long_display_name;  // WAYLAND_DISPLAY longer than a socket's path can be
    // The reason the user reads; "{display}" stands for WAYLAND_DISPLAY. Null: the window opens.
    const char* reason;
};

void PrintTo(const UnservedCase& unserved, std::ostream* out)
{
    *out << unserved.name;
}

class Unserved : public SharedDesktop<HeadlessWeston>,
                 public testing::WithParamInterface<UnservedCase> {};

TEST_P(Unserved, EndsWithStatusZeroAndOnlyTheReasonAndTheNoWindowLineOrShowsTheStar)
{
    const UnservedCase& unserved = GetParam();
    Environment environment = wayland_environment(desktop().weston());
    if (unserved.no_runtime_dir) {
        environment.unset("XDG_RUNTIME_DIR");
    }
    if (unserved.long_display_name) {
        environment.set("WAYLAND_DISPLAY", std::string(120, 'w'));
    }
    ChildProcess hexstar;
    if (unserved.open_files > 0) {
        ASSERT_NO_FATAL_FAILURE(limit_open_files(hexstar, unserved.open_files));
    }
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    if (unserved.reason == nullptr) {
        std::string report;
        EXPECT_TRUE(desktop().wait_for_picture(
            hexstar, std::string("e2e_wayland_unserved_") + unserved.name, report, framed_stars(1)))
            << report;
        expect_held_then_quiet_end(hexstar, 4.9, 15.0);
        return;
    }
    std::string reason = unserved.reason;
    const std::string placeholder = "{display}";
    if (const std::size_t at = reason.find(placeholder); at != std::string::npos) {
        reason.replace(at, placeholder.size(), environment.get("WAYLAND_DISPLAY").value_or(""));
    }
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_FALSE(WIFSIGNALED(hexstar.wait_status())) << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
    EXPECT_EQ(lines(hexstar.err()), (std::vector<std::string>{reason, no_window_message}))
        << describe(hexstar);
    expect_table_lines(hexstar, 0);
}

// The descriptor limits are where each step of opening the window first fails: after the
// loader's and the connection's, the wake-up, the memory for the pixels, and the copy libwayland
// sends of it. One more, and the window opens in its frame, which needs no descriptor of its
// own; and so it does with a few more.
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
        UnservedCase{"SevenOpenTheWindow", 7, false, false, nullptr},
        UnservedCase{"NineOpenTheWindow", 9, false, false, nullptr},
        UnservedCase{"ElevenOpenTheWindow", 11, false, false, nullptr},
        UnservedCase{"NoRuntimeDirectory", 0, true, false,
                     "Cannot connect to the Wayland compositor \"{display}\": XDG_RUNTIME_DIR is "
                     "not set."},
        UnservedCase{"DisplayNameTooLongForASocket", 0, false, true,
                     "Cannot connect to the Wayland compositor \"{display}\": the name is too long "
                     "for a socket path."}),
    [](const testing::TestParamInfo<UnservedCase>& tested) {
        return std::string(tested.param.name);
    });

// Too little memory or stack for the process (ulimit -v, ulimit -s): never a signal. Each run
// either goes as usual (the framed star held for the whole hold, status 0, nothing printed) or
// ends with status 0 and the layer's own reason before the no-window complaint; a reason that
// comes of the limit names it as the process's. Which limits give which end depends on the
// libraries' appetite, so the test says which it saw.
struct ResourceLimitCase {
    std::string name;
    int resource;  // RLIMIT_AS or RLIMIT_STACK
    std::uint64_t bytes;
};

void PrintTo(const ResourceLimitCase& limited, std::ostream* out)
{
    *out << limited.name;
}

std::vector<ResourceLimitCase> resource_limits()
{
    std::vector<ResourceLimitCase> cases;
    for (int mib = 16; mib <= 160; mib += 8) {
        cases.push_back({"AddressSpace" + std::to_string(mib) + "MiB", RLIMIT_AS,
                         static_cast<std::uint64_t>(mib) << 20});
    }
    for (const int kib : {16, 32, 64}) {
        cases.push_back({"Stack" + std::to_string(kib) + "KiB", RLIMIT_STACK,
                         static_cast<std::uint64_t>(kib) << 10});
    }
    return cases;
}

class ResourceLimit : public SharedDesktop<HeadlessWeston>,
                      public testing::WithParamInterface<ResourceLimitCase> {};

TEST_P(ResourceLimit, NeverEndsTheRunBySignalAndSaysWhyItCouldNotOpen)
{
    if (HEXSTAR_E2E_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' own shadow memory and stacks do not fit these limits";
    }
    ChildProcess hexstar;
    hexstar.limit_resource(GetParam().resource, GetParam().bytes, GetParam().bytes);
    Environment environment = wayland_environment(desktop().weston());
    if (GetParam().resource == RLIMIT_STACK) {
        // The dynamic loader runs on the main thread's stack before the program does, below the
        // environment's strings: at 16 KiB a test runner's environment sometimes leaves it too
        // little (Debian's own env and timeout die there as often as not), which no program can
        // prevent. The session's two variables are all the run needs.
        Environment session;
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
            if (const std::optional<std::string> value = environment.get(name)) {
                session.set(name, *value);
            }
        }
        environment = session;
    }
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    std::string report;
    const bool shown = desktop()
                           .wait_for_picture(hexstar, "e2e_wayland_limit_" + GetParam().name,
                                             report, framed_stars(1))
                           .has_value();
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    ASSERT_FALSE(WIFSIGNALED(hexstar.wait_status())) << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");

    std::string outcome;
    if (hexstar.err().empty()) {
        outcome = "completed";
        EXPECT_TRUE(shown) << report;
        EXPECT_GE(seconds(hexstar.end_time() - hexstar.start_time()), 4.9)
            << "ended early without a word";
    } else {
        const std::vector<std::string> err = lines(hexstar.err());
        outcome = "ended: " + (err.empty() ? std::string() : err.front());
        ASSERT_EQ(err.size(), 2u) << "expected the reason and the no-window complaint: "
                                  << describe(hexstar);
        EXPECT_EQ(err[1], no_window_message);
        EXPECT_FALSE(err[0].empty());
        EXPECT_EQ(err[0].find("the system has reached a limit"), std::string::npos)
            << "the limit is the process's: " << err[0];
        expect_table_lines(hexstar, 0);
        for (const char* limited : {"Cannot allocate memory", "Resource temporarily unavailable"}) {
            if (err[0].find(limited) != std::string::npos) {
                EXPECT_NE(
                    err[0].find(std::string("the process has reached a limit (") + limited + ")"),
                    std::string::npos)
                    << "the limit is not named as the process's: " << err[0];
            }
        }
    }
    std::cout << GetParam().name << ": " << outcome << std::endl;
    RecordProperty("outcome", outcome);
}

INSTANTIATE_TEST_SUITE_P(E2E, ResourceLimit, testing::ValuesIn(resource_limits()),
                         [](const testing::TestParamInfo<ResourceLimitCase>& tested) {
                             return tested.param.name;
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
        hexstar, "e2e_wayland_socket_path", report, framed_stars(1)))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// The system refuses the window's thread: a new thread's stack (RLIMIT_STACK's soft size, 256 GiB
// here) lies beyond what the process may map. The user reads the step and whose limit stopped it.
TEST_F(HeadlessSession, ARefusedWindowThreadIsSaidToBeTheProcesssLimit)
{
    if (HEXSTAR_E2E_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    }
    constexpr std::uint64_t thread_stack = 256ull << 30;
    constexpr std::uint64_t address_space = 2ull << 30;
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < thread_stack) {
        GTEST_SKIP() << "the stack's hard limit here is below 256 GiB";
    }
    ChildProcess hexstar;
    hexstar.limit_resource(RLIMIT_STACK, thread_stack, stack.rlim_max);
    hexstar.limit_resource(RLIMIT_AS, address_space, address_space);
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, wayland_environment(desktop().weston())));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{"The window's thread could not be started: the process "
                                        "has reached a limit (Resource temporarily unavailable).",
                                        no_window_message}))
        << describe(hexstar);
    expect_table_lines(hexstar, 0);
}

// A "compositor" that takes the connection and closes it at once, before the window is open: the
// user is told it closed the connection while the window was being opened, never that the
// display was lost, and the run ends as any other failure to open does.
TEST(WaylandCompositorGone, AConnectionClosedWhileOpeningIsNotCalledLost)
{
    char directory[] = "/tmp/hexstar-gone-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr) << std::strerror(errno);
    const std::string path = std::string(directory) + "/wayland-gone";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ASSERT_EQ(listen(listener, 4), 0) << std::strerror(errno);
    std::thread closer([listener] {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(run_bound / 1ms)) == 1) {
            close(accept(listener, nullptr, nullptr));
        }
    });

    Environment environment = hexstar_environment("");
    environment.set("WAYLAND_DISPLAY", path);
    ChildProcess hexstar;
    start_hexstar(hexstar, environment);
    const bool ended = hexstar.wait_for_end(run_bound);
    shutdown(listener, SHUT_RDWR);
    closer.join();
    close(listener);
    std::filesystem::remove_all(directory);
    ASSERT_TRUE(ended) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{"The Wayland compositor \"" + path +
                                            "\" closed the connection while the window was "
                                            "being opened.",
                                        no_window_message}))
        << describe(hexstar);
    expect_table_lines(hexstar, 0);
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
        hexstar, "e2e_wayland_dead_display", report, framed_stars(1)))
        << report;

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

// On an output of integer scale s (a HiDPI screen), the window keeps its size in surface pixels
// and fills the output's pixels exactly: each pixel of the frame and of the picture an s x s
// block of its colour, nothing blurred. Found wherever weston places the window.
struct ScaledOutputCase {
    const char* name;
    int scale;
};

void PrintTo(const ScaledOutputCase& scaled_output, std::ostream* out)
{
    *out << scaled_output.name;
}

class ScaledOutput : public testing::TestWithParam<ScaledOutputCase> {};

TEST_P(ScaledOutput, ShowsEachPixelOfTheFrameAndTheStarAsABlockOfTheScale)
{
    const int scale = GetParam().scale;
    std::string error;
    const std::unique_ptr<WestonServer> weston = WestonServer::start_headless(error, scale);
    ASSERT_TRUE(weston) << error;
    const std::vector<Image> expected = framed_stars(scale);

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
            for (const Image& look : expected) {
                if (test_support::find_picture(shot, look)) {
                    return {};
                }
            }
            return "the framed picture scaled by " + std::to_string(scale) +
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
// shows, centred on black. cage -d asks for no frame, and none is drawn; by default it leaves the
// frame to the client, which keeps its title bar across the top, the picture centred below.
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
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, Kiosk,
    testing::Values(KioskCase{"Frameless", CageServer::Frames::none},
                    KioskCase{"ClientFrames", CageServer::Frames::client_side}),
    [](const testing::TestParamInfo<KioskCase>& tested) { return std::string(tested.param.name); });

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

    // What it lists: what a window binds, and the subcompositor compositors offer besides.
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
