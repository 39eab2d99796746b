// The built hexstar, end to end: a private Xvfb with openbox managing windows, the program started
// as a desktop would start it, its window found by title and process, acted on the way a person
// or a pager acts on it, and its pixels read back from the server.
// The bounds and the checks shared with the Windows tests are in e2e_checks.h.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "desktop.h"
#include "e2e_checks.h"
#include "hexstar_run.h"
#include "png_image.h"
#include "x_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::Image;

// Test names and failure messages show a case by its name.
struct ByName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& tested) const
    {
        return name_of(tested.param);
    }
};

// The shared desktop: one Xvfb with openbox for all tests of a process, and a connection to it.
class Desktop : public SharedDesktop<XDesktop> {
  protected:
    static XClient& x() { return desktop().x(); }
    static Environment environment() { return hexstar_environment(desktop().display_name()); }
};

// A run left alone, with and without command-line arguments, which the program ignores.
struct NormalRunCase {
    const char* name;
    std::vector<std::string> arguments;
};

const char* name_of(const NormalRunCase& run)
{
    return run.name;
}
void PrintTo(const NormalRunCase& run, std::ostream* out)
{
    *out << name_of(run);
}

class NormalRun : public Desktop, public testing::WithParamInterface<NormalRunCase> {};

TEST_P(NormalRun, ShowsTheStarInAFixedWindowAtTheCornerAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment(), GetParam().arguments));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "no \"Windows BGI\" window of hexstar appeared; hexstar "
                          << describe(hexstar);

    std::string report;
    EXPECT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound,
                                std::string("e2e_normal_run_") + GetParam().name, report))
        << report;

    expect_fixed_size_window(x(), window, 800, 600);

    // The program places the frame after openbox has reported its edges; give the move time to
    // land before reading where the frame ended up.
    std::optional<std::vector<long>> extents;
    std::optional<Rect> placed;
    poll_until(Clock::now() + wm_bound, [&] {
        extents = x().frame_extents(window);
        placed = x().client_rect(window);
        return extents && placed && placed->x == (*extents)[0] && placed->y == (*extents)[2];
    });
    ASSERT_TRUE(extents) << "no _NET_FRAME_EXTENTS";
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->x - (*extents)[0], 0) << "frame's outer left edge";
    EXPECT_EQ(placed->y - (*extents)[2], 0) << "frame's outer top edge";

    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, NormalRun,
                         testing::Values(NormalRunCase{"NoArguments", {}},
                                         NormalRunCase{"IgnoredArguments",
                                                       {"--fullscreen", "-geometry", "320x200", "",
                                                        "two words"}}),
                         ByName());

class Closing : public Desktop, public testing::WithParamInterface<CloseWay> {};

TEST_P(Closing, DuringTheHoldEndsAtOnceWithStatusZero)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    // The finished picture on screen: drawing is over, the hold has begun.
    std::string report;
    ASSERT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound, "e2e_closing", report))
        << report;

    ASSERT_NO_FATAL_FAILURE(request_close(x(), window, GetParam()));
    const Clock::time_point requested = Clock::now();
    expect_closed_promptly(hexstar, requested);
}

INSTANTIATE_TEST_SUITE_P(E2E, Closing, testing::Values(CloseWay::window_manager, CloseWay::alt_f4),
                         ByName());

// A dozen runs, a few at a time on the shared desktop, each closed by the window manager at a
// random moment from its window's appearance to the end of the hold. Drawing takes a small part
// of that span, so a third of the closes are aimed at its first quarter second, where a close
// races the drawing thread; the rest are spread over the whole span.
class ClosingAtAnyMoment : public Desktop {};

TEST_F(ClosingAtAnyMoment, EndsEveryRunPromptlyAndCleanly)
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
        WindowId window = 0;
        Clock::time_point appeared;
        Clock::time_point requested;
        bool close_sent = false;
    };
    std::vector<Run> all(runs);
    for (int i = 0; i < runs; ++i) {
        const int upper_ms = i % 3 == 0 ? 250 : 4500;
        all[static_cast<std::size_t>(i)].delay =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, upper_ms)(random));
    }

    const Environment environment = Desktop::environment();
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
            if (run->window == 0) {
                run->window = find_window(x(), window_of(run->process));
                if (run->window != 0) {
                    run->appeared = Clock::now();
                }
            } else if (!run->close_sent && Clock::now() >= run->appeared + run->delay) {
                x().close(run->window);
                run->requested = Clock::now();
                run->close_sent = true;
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
        ASSERT_NE(run.window, 0u) << "no window appeared; hexstar " << describe(run.process);
        ASSERT_TRUE(run.close_sent)
            << "ended before it was closed; hexstar " << describe(run.process);
        EXPECT_LT(seconds(run.process.end_time() - run.requested), seconds(prompt_bound))
            << "did not end promptly when closed";
        expect_quiet_success(run.process);
    }
}

// After the picture has been lost from the screen, the window shows all of it again.
class Repainting : public Desktop, public testing::WithParamInterface<Loss> {};

TEST_P(Repainting, AfterTheWindowComesBackTheWholePictureIsShown)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    std::string report;
    ASSERT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound, "e2e_repaint_before", report))
        << report;

    ASSERT_NO_FATAL_FAILURE(lose_picture_and_restore(x(), window, GetParam()));
    ASSERT_FALSE(hexstar.ended()) << "the hold ended before the test was done; hexstar "
                                  << describe(hexstar);

    EXPECT_TRUE(wait_for_golden(x(), hexstar, window, 3s,
                                std::string("e2e_repaint_") + name_of(GetParam()), report))
        << report;

    x().close(window);
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    expect_quiet_success(hexstar);
}

INSTANTIATE_TEST_SUITE_P(E2E, Repainting, testing::Values(Loss::minimised, Loss::covered),
                         ByName());

// SDL cannot open a window although a display exists: the reason in an "Error" box, then the
// first drawing call's complaint in a second, then the end with status 0.
class WindowCannotOpen : public Desktop {};

TEST_F(WindowCannotOpen, TwoErrorBoxesAppearThenTheRunEndsWithStatusZero)
{
    Environment environment = Desktop::environment();
    environment.set("SDL_VIDEODRIVER", "nonexistent");
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));

    bool saw_program_window = false;
    const WindowId first = wait_for_error_box(x(), hexstar, appear_bound, saw_program_window);
    ASSERT_NE(first, 0u) << "no \"Error\" box appeared; hexstar " << describe(hexstar);
    // SDL opens each box on a connection of its own, so the second box may get the very same
    // window id: wait for the first to be destroyed before looking for the second.
    x().watch_structure(first);
    x().close(first);
    ASSERT_TRUE(x().wait_destroyed(first, wm_bound)) << "the first box stayed after closing";

    const WindowId second = wait_for_error_box(x(), hexstar, appear_bound, saw_program_window);
    ASSERT_NE(second, 0u) << "no second \"Error\" box appeared; hexstar " << describe(hexstar);
    x().activate(second);
    ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] { return x().active_window() == second; }))
        << "openbox did not focus the second box";
    ASSERT_TRUE(x().press_keys({"Return"}));
    const Clock::time_point dismissed = Clock::now();

    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar did not end after the second box";
    EXPECT_LT(seconds(hexstar.end_time() - dismissed), seconds(prompt_bound))
        << "did not end soon after the second box was dismissed";
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_FALSE(saw_program_window) << "a \"Windows BGI\" window appeared";
    EXPECT_EQ(hexstar.out(), "");
    // The texts went into the boxes, not to the console.
    EXPECT_EQ(hexstar.err().find(no_window_message), std::string::npos) << hexstar.err();
    EXPECT_EQ(hexstar.err().find("nonexistent"), std::string::npos) << hexstar.err();
}

// The title of the layer probe's window.
constexpr const char* probe_title = "Probe";

void start_probe(ChildProcess& probe, const Environment& environment, const char* mode)
{
    std::string error;
    ASSERT_TRUE(probe.start({LAYER_PROBE_PATH, mode}, environment, error)) << error;
}

void expect_clean_end(ChildProcess& probe)
{
    ASSERT_TRUE(probe.wait_for_end(run_bound)) << "the probe did not end";
    EXPECT_TRUE(WIFEXITED(probe.wait_status()) && WEXITSTATUS(probe.wait_status()) == 0)
        << describe(probe);
    EXPECT_EQ(probe.out(), "");
    EXPECT_EQ(probe.err(), "");
}

// A second window while the first is open: the refusal's box comes from the window thread that
// owns the display connection, the program goes on drawing once it is dismissed, and ends cleanly.
TEST_F(WindowCannotOpen, ASecondWindowIsRefusedWithABoxWhileTheFirstStaysServed)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, Desktop::environment(), "second-window"));

    bool saw_program_window = false;
    const WindowId box = wait_for_error_box(x(), probe, appear_bound, saw_program_window);
    ASSERT_NE(box, 0u) << "no \"Error\" box appeared; probe " << describe(probe);
    EXPECT_NE(wait_for_window(x(), window_of(probe, probe_title), probe), 0u)
        << "the first window was not on screen with the box";
    x().watch_structure(box);
    x().close(box);
    ASSERT_TRUE(x().wait_destroyed(box, wm_bound)) << "the box stayed after closing";
    expect_clean_end(probe);
}

class LayerOptions : public Desktop {};

// Opened with the close flag false, the window outlives a close request and the program ends
// on its own.
TEST_F(LayerOptions, CloseFlagFalseIgnoresCloseRequests)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, Desktop::environment(), "ignore-close"));
    const WindowId window = wait_for_window(x(), window_of(probe, probe_title), probe);
    ASSERT_NE(window, 0u) << "probe " << describe(probe);
    x().close(window);
    const Clock::time_point requested = Clock::now();
    EXPECT_FALSE(probe.wait_for_end(std::chrono::milliseconds(700)))
        << "a close request ended a window opened with the close flag false";
    EXPECT_TRUE(x().viewable(window));
    expect_clean_end(probe);
    EXPECT_GT(seconds(probe.end_time() - requested), 0.7);
}

// Double-buffered: what is drawn stays off screen until swapbuffers, then shows.
TEST_F(LayerOptions, DoubleBufferedDrawingShowsOnlyAfterTheSwap)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, Desktop::environment(), "double-buffered"));
    const WindowId window = wait_for_window(x(), window_of(probe, probe_title), probe);
    ASSERT_NE(window, 0u) << "probe " << describe(probe);
    // The diagonal's middle pixel, (100, 50) of the 200 x 100 surface.
    const auto middle = [&](std::uint8_t& green) {
        std::string error;
        const std::optional<Image> image = x().capture(window, error);
        if (!image) {
            ADD_FAILURE() << error;
            return false;
        }
        green = image->at(100, 50)[1];
        return true;
    };
    std::uint8_t green = 0;
    ASSERT_TRUE(middle(green));
    EXPECT_EQ(green, 0) << "drawing showed before swapbuffers";
    EXPECT_TRUE(poll_until(Clock::now() + run_bound, [&] { return middle(green) && green == 255; }))
        << "the swap did not show the drawing";
    expect_clean_end(probe);
}

// `cmake --install` into a fresh prefix: the program with its desktop files, no library, header or
// test program, and it runs from there. (The package tests check the desktop files themselves.)
class Installed : public Desktop {};

TEST_F(Installed, IntoAFreshPrefixGivesTheProgramAloneAndItRuns)
{
    std::string pattern = std::filesystem::temp_directory_path() / "hexstar-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    const std::filesystem::path prefix = pattern;
    struct RemovePrefix {
        std::filesystem::path path;
        ~RemovePrefix() { std::filesystem::remove_all(path); }
    } remove_prefix{prefix};

    ChildProcess install;
    std::string error;
    ASSERT_TRUE(install.start({HEXSTAR_CMAKE, "--install", HEXSTAR_BUILD_DIR, "--prefix", prefix},
                              Environment::inherited(), error))
        << error;
    ASSERT_TRUE(install.wait_for_end(run_bound)) << "cmake --install did not end";
    ASSERT_TRUE(WIFEXITED(install.wait_status()) && WEXITSTATUS(install.wait_status()) == 0)
        << describe(install);

    std::vector<std::string> installed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) {
            installed.push_back(entry.path().lexically_relative(prefix).string());
        }
    }
    EXPECT_NE(std::find(installed.begin(), installed.end(), "bin/hexstar"), installed.end());
    for (const std::string& path : installed) {
        EXPECT_TRUE(path == "bin/hexstar" || path.starts_with("share/")) << path << " is installed";
    }

    ChildProcess hexstar;
    ASSERT_TRUE(hexstar.start({(prefix / "bin/hexstar").string()}, environment(), error)) << error;
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "the installed hexstar showed no window; " << describe(hexstar);
    std::string report;
    EXPECT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound, "e2e_installed", report))
        << report;
    x().close(window);
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "the installed hexstar did not end";
    expect_quiet_success(hexstar);
}

// No display to show the window on: the reason, naming what is wrong, then the no-window
// complaint, one line each on stderr, and the run ends at once with status 0.
struct NoDisplayCase {
    const char* name;
    std::optional<std::string> display;          // DISPLAY; unset when empty
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY; unset when empty
    std::string reason;
};

const char* name_of(const NoDisplayCase& no_display)
{
    return no_display.name;
}
void PrintTo(const NoDisplayCase& no_display, std::ostream* out)
{
    *out << no_display.name;
}

// A display number that no X server serves here.
std::string unserved_display()
{
    for (int number = 987;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(socket.c_str(), F_OK) != 0) {
            return socket.substr(socket.rfind('X') + 1).insert(0, 1, ':');
        }
    }
}

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, TheReasonNamesTheCauseThenTheRunEndsAtOnceWithStatusZero)
{
    const NoDisplayCase& no_display = GetParam();
    Environment environment = hexstar_environment("");
    for (const auto& [name, value] : {std::pair{"DISPLAY", no_display.display},
                                      std::pair{"WAYLAND_DISPLAY", no_display.wayland_display}}) {
        if (value) {
            environment.set(name, *value);
        }
    }
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_LT(seconds(hexstar.end_time() - hexstar.start_time()), 4.5)
        << "took about as long as a shown picture";
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{no_display.reason, no_window_message}))
        << describe(hexstar);
}

const std::string no_display_set =
    "No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.";

INSTANTIATE_TEST_SUITE_P(
    E2E, NoDisplay,
    testing::Values(NoDisplayCase{"NoneSet", std::nullopt, std::nullopt, no_display_set},
                    NoDisplayCase{"BothEmpty", "", "", no_display_set},
                    NoDisplayCase{"NoServerThere", unserved_display(), std::nullopt,
                                  "Cannot open display \"" + unserved_display() +
                                      "\": no X server answers there."},
                    NoDisplayCase{
                        "NotADisplayName", "screen", std::nullopt,
                        "Cannot open display \"screen\": it is not an X display name (such as "
                        "\":0\")."},
                    NoDisplayCase{"NoCompositorThere", std::nullopt, "/nonexistent/wayland-0",
                                  "Cannot connect to the Wayland compositor "
                                  "\"/nonexistent/wayland-0\": No such file or directory."}),
    ByName());

// The X server dies under a running hexstar: it must end at once, and by its own exit rather
// than a crash. Each case has a desktop of its own, since the shared one must survive.
enum class LossMoment { as_the_window_appears, during_the_hold };

// Started as a launcher may start it, with standard output and error closed: the display
// connection must not take their place, or the layer's words would go into the X socket.
enum class Streams { captured, closed };

struct LossCase {
    LossMoment moment;
    Streams streams;
};

std::string name_of(const LossCase& loss)
{
    return std::string(loss.moment == LossMoment::as_the_window_appears ? "AsTheWindowAppears"
                                                                        : "DuringTheHold") +
           (loss.streams == Streams::closed ? "WithOutputClosed" : "");
}
void PrintTo(const LossCase& loss, std::ostream* out)
{
    *out << name_of(loss);
}

// Another client destroys the window under the program (as xkill-like tools do): the layer's
// own handler names the X error and ends the run at once, rather than Xlib calling exit() from
// the window thread while the drawing thread runs.
class WindowDestroyed : public Desktop {};

TEST_F(WindowDestroyed, EndsPromptlyNamingTheErrorWithStatusOne)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    x().destroy(window);
    const Clock::time_point destroyed = Clock::now();

    ASSERT_NO_FATAL_FAILURE(
        expect_prompt_end(hexstar, destroyed, 1, "another client destroyed its window"));
    // BadWindow or BadDrawable, whichever request of SDL's meets the missing window first.
    EXPECT_EQ(hexstar.err().rfind("The window system reported an error: Bad", 0), 0u)
        << describe(hexstar);
}

class DisplayLost : public testing::TestWithParam<LossCase> {};

TEST_P(DisplayLost, EndsPromptlyWithTheMessageAndStatusOne)
{
    std::string error;
    const std::unique_ptr<XDesktop> desktop = XDesktop::start(error);
    ASSERT_TRUE(desktop) << error;

    ChildProcess hexstar;
    if (GetParam().streams == Streams::closed) {
        hexstar.start_without_output_streams();
    }
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(desktop->display_name())));
    const WindowId window = wait_for_window(desktop->x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    if (GetParam().moment == LossMoment::during_the_hold) {
        std::string report;
        ASSERT_TRUE(
            wait_for_golden(desktop->x(), hexstar, window, drawn_bound, "e2e_display_lost", report))
            << report;
    }
    desktop->kill_abruptly();
    const Clock::time_point lost = Clock::now();

    ASSERT_NO_FATAL_FAILURE(expect_prompt_end(hexstar, lost, 1, "the display went away"));
    if (GetParam().streams == Streams::captured) {
        EXPECT_NE(hexstar.err().find(display_lost_message), std::string::npos) << describe(hexstar);
    }
}

INSTANTIATE_TEST_SUITE_P(E2E, DisplayLost,
                         testing::Values(LossCase{LossMoment::as_the_window_appears,
                                                  Streams::captured},
                                         LossCase{LossMoment::during_the_hold, Streams::captured},
                                         LossCase{LossMoment::during_the_hold, Streams::closed}),
                         ByName());

}  // namespace
}  // namespace e2e
