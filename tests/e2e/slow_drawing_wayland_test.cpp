// The star drawn slowly on Wayland, end to end: slow_star under a headless weston at scale 1 and
// at scale 2 (where the window is drawn through two buffers in turn), under weston nested in an
// Xvfb at scale 2, made to draw its whole output again before each screenshot, and under cage,
// the kiosk. The output is read back again and again while the drawing goes on, so that new
// drawing arrives while a commit is still on screen. Every screenshot must show the window only
// in states the drawing passed through (slow_history.h), the last the exact golden picture; the
// window's commits, as libwayland's own log of the run's requests (WAYLAND_DEBUG) shows them,
// must come at most one a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cage_server.h"
#include "child_process.h"
#include "desktop.h"
#include "frame_on_screen.h"
#include "hexstar_run.h"
#include "png_image.h"
#include "slow_history.h"
#include "slow_run.h"
#include "weston_server.h"
#include "x_client.h"

namespace e2e {
namespace {

using test_support::Image;
using test_support::Position;

// About 1700 batches of 200 segments, a pause of 2 ms after each: the drawing takes three and
// a half seconds or more, long enough for a screenshot tool started again and again to catch it
// many times.
constexpr Pace wayland_pace{.segments = 200, .pause_ms = 2, .hold_ms = 3000};

// The window's commits of its own surface, from the run's WAYLAND_DEBUG log.
struct Commits {
    long count = 0;
    Clock::duration span{};  // from the first to the last
    std::string fault;       // what in the log was not as expected
};

// Lines of the form "[1234567.890]  -> wl_surface@3.commit()" (from libwayland 1.23,
// "[1234567.890] {Default Queue}  -> wl_surface#3.commit()"): the request's time in
// milliseconds (of a clock that wraps every 2^32 microseconds), the direction, the object.
Commits commits_in(const std::string& log)
{
    constexpr double clock_wrap_ms = 4294967.296;
    Commits commits;
    std::string surface;
    double first = 0;
    double last = 0;
    double wrapped = 0;
    for (const std::string& text : lines(log)) {
        if (text.empty() || text[0] != '[' || text.find(']') == std::string::npos) {
            commits.fault = "the run printed a line of its own: \"" + text + "\"";
            return commits;
        }
        if (surface.empty()) {
            // The surface the window is made of: the one its xdg_surface is made for.
            // libwayland writes an object as wl_surface@3 up to 1.22 and as wl_surface#3 from 1.23.
            const std::size_t made = text.find(".get_xdg_surface(");
            const std::size_t at =
                made != std::string::npos ? text.find("wl_surface", made) : std::string::npos;
            const std::size_t end = at != std::string::npos ? text.find(')', at) : at;
            if (end != std::string::npos) {
                surface = text.substr(at, end - at);
            } else if (made != std::string::npos) {
                commits.fault =
                    "the window's surface is not named where it is made: \"" + text + "\"";
                return commits;
            }
            continue;
        }
        if (text.find("-> " + surface + ".commit(") == std::string::npos) {
            continue;
        }
        const double time = std::strtod(text.c_str() + 1, nullptr) + wrapped;
        if (commits.count > 0 && time < last) {
            wrapped += clock_wrap_ms;
        }
        last = std::strtod(text.c_str() + 1, nullptr) + wrapped;
        if (commits.count++ == 0) {
            first = last;
        }
    }
    if (surface.empty()) {
        commits.fault = "the log shows no window surface made";
    }
    commits.span = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(last - first));
    return commits;
}

// A compositor of one kind, started for one test: its screenshots, how a client reaches it,
// and what makes it draw its whole output again before a screenshot (nothing: it draws only
// what clients damage).
struct Compositor {
    std::function<std::optional<Image>(std::string&)> screenshot;
    std::function<void(Environment&)> connect;
    int scale = 1;
    std::function<void()> redraw_whole;
    std::shared_ptr<void> owner;
};

struct CompositorCase {
    const char* name;
    std::function<std::optional<Compositor>(std::string&)> start;
};

void PrintTo(const CompositorCase& c, std::ostream* out)
{
    *out << c.name;
}

std::optional<Compositor> headless_weston(int scale, std::string& error)
{
    std::shared_ptr<WestonServer> weston = WestonServer::start_headless(error, scale);
    if (!weston) {
        return std::nullopt;
    }
    return Compositor{[weston](std::string& failed) { return weston->screenshot(failed); },
                      [weston](Environment& environment) { weston->connect(environment); },
                      scale,
                      {},
                      weston};
}

// weston in an X window of a private Xvfb with no window manager. Each time another X window
// uncovers weston's, weston draws its whole output again from the buffers its clients last
// attached, not only where they damaged them: a buffer left behind shows there.
struct NestedWeston {
    std::unique_ptr<XDesktop> x_desktop;
    std::unique_ptr<WestonServer> weston;
    WindowId output = 0;
};

std::optional<Compositor> nested_weston(int scale, std::string& error)
{
    auto nested = std::make_shared<NestedWeston>();
    nested->x_desktop = XDesktop::start(error, XServer::WindowManager::none);
    if (!nested->x_desktop) {
        return std::nullopt;
    }
    nested->weston = WestonServer::start_nested(nested->x_desktop->display_name(), error, scale);
    if (!nested->weston) {
        return std::nullopt;
    }
    WindowQuery output = window_titled("Weston Compositor");
    output.title_prefix = true;
    nested->output = wait_for_window(nested->x_desktop->x(), output, nested->weston->process());
    if (nested->output == 0) {
        error = "weston's window did not appear; weston said: " + nested->weston->process().err();
        return std::nullopt;
    }
    // weston draws its pointer into screenshots: it rests on the panel, above any window.
    nested->x_desktop->x().move_pointer(nested->output, WestonServer::output_width / 2 * scale,
                                        scale);
    return Compositor{[nested](std::string& failed) { return nested->weston->screenshot(failed); },
                      [nested](Environment& environment) { nested->weston->connect(environment); },
                      scale,
                      [nested] {
                          XClient& x = nested->x_desktop->x();
                          x.destroy(x.show_cover(Rect{0, 0, 1024, 768}, 0, 0, 0));
                      },
                      nested};
}

std::optional<Compositor> kiosk(std::string& error)
{
    std::shared_ptr<CageServer> cage = CageServer::start(CageServer::Frames::client_side, error);
    if (!cage) {
        return std::nullopt;
    }
    return Compositor{[cage](std::string& failed) { return cage->screenshot(failed); },
                      [cage](Environment& environment) { cage->connect(environment); },
                      1,
                      {},
                      cage};
}

const CompositorCase compositors[] = {
    {"Weston", [](std::string& error) { return headless_weston(1, error); }},
    {"WestonAtScale2", [](std::string& error) { return headless_weston(2, error); }},
    {"NestedWestonAtScale2", [](std::string& error) { return nested_weston(2, error); }},
    {"Cage", kiosk},
};

class SlowStarOnWayland : public testing::TestWithParam<CompositorCase> {};

TEST_P(SlowStarOnWayland, BuildsUpThroughDrawnStatesCommittingAtMostOnceAFrame)
{
    const std::string stem = std::string("SlowStarOnWayland.") + GetParam().name;
    std::string error;
    std::optional<Compositor> compositor = GetParam().start(error);
    ASSERT_TRUE(compositor) << "no compositor: " << error;
    Environment environment = hexstar_environment("");
    compositor->connect(environment);
    environment.set("WAYLAND_DEBUG", "client");
    ChildProcess star;
    start_slow_star(star, environment, wayland_pace);

    // Each screenshot as colour numbers of surface pixels, until one shows the finished picture:
    // only then is it known where the window lies.
    const StarHistory& history = StarHistory::star();
    std::vector<ColourPicture> shots;
    std::optional<Image> last;
    std::optional<Position> found;
    const Clock::time_point deadline = star.start_time() + run_bound;
    while (!found && !star.ended() && Clock::now() < deadline) {
        if (compositor->redraw_whole) {
            compositor->redraw_whole();
        }
        std::optional<Image> shot = compositor->screenshot(error);
        if (!shot) {
            continue;
        }
        last = reduced(*shot, compositor->scale);
        shots.push_back(colours_of(history, *last, 0));
        found = test_support::find_picture(*last, golden());
    }
    // Where the picture never finished, the window is found by the frame the layer draws, so
    // that what went wrong on the way shows too.
    std::optional<Position> place = found;
    if (!place && last) {
        if (const std::optional<FramedWindow> framed =
                find_framed_window(*last, history.width(), history.height())) {
            place = Position{framed->content_x(), framed->content_y()};
        }
    }
    if (!found) {
        std::string written = "no screenshot was taken (" + error + ")";
        if (last) {
            const std::string path = test_support::output_dir() + "/" + stem + ".screenshot.png";
            written = "the last screenshot is written to " + path;
            if (!test_support::write_png(path, *last, error)) {
                written += " (failed: " + error + ")";
            }
        }
        ADD_FAILURE() << "the finished picture never showed in " << shots.size() << " screenshots; "
                      << written << "; " << describe(star);
    }
    if (place) {
        HistoryFollower follower(history);
        bool shown = false;
        bool went_wrong = false;
        for (const ColourPicture& shot : shots) {
            const std::vector<std::uint8_t> part = star_part(history, shot, place->x, place->y);
            // Until the window shows at its place in the figure's colours alone, the compositor
            // may still be placing it (a kiosk makes it fullscreen after its first frame).
            shown = shown || std::find(part.begin(), part.end(), unknown_colour) == part.end();
            if (!shown) {
                continue;
            }
            const std::string fault = follow_picture(follower, part, stem);
            if (!fault.empty()) {
                ADD_FAILURE() << fault;
                went_wrong = true;
                break;
            }
        }
        if (found && !went_wrong) {
            EXPECT_TRUE(follower.finished());
            EXPECT_GE(follower.pictures(), fewest_pictures)
                << "the window showed in only " << follower.pictures()
                << " screenshots up to the finished picture: the drawing was not seen in the "
                   "making";
        }
    }

    expect_clean_end(star);
    const Commits commits = commits_in(star.err());
    EXPECT_EQ(commits.fault, "");
    expect_paced(commits.count, commits.span, "commits of the window's surface");
}

INSTANTIATE_TEST_SUITE_P(E2E, SlowStarOnWayland, testing::ValuesIn(compositors),
                         [](const testing::TestParamInfo<CompositorCase>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace e2e
