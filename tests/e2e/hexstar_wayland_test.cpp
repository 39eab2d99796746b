// The built hexstar on Wayland, end to end: weston nested in a private Xvfb is the compositor,
// hexstar runs with no X display, its picture is found in weston's screenshots, and it is closed
// with a click on its decoration, made through XTest on weston's own X window. A headless weston,
// which has no seat, stands for a compositor that cannot serve the window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "child_process.h"
#include "hexstar_run.h"
#include "png_image.h"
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

class WaylandDesktop : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        std::string error;
        weston_ = WestonServer::start(WestonServer::Backend::x11, error);
        if (weston_) {
            x_ = XClient::open(weston_->x_display(), error);
        }
        if (x_) {
            poll_until(Clock::now() + 20s, [] {
                for (WindowId window : x_->top_levels()) {
                    if (x_->title(window).rfind("Weston Compositor", 0) == 0 &&
                        x_->viewable(window)) {
                        output_ = window;
                    }
                }
                return output_ != 0;
            });
            if (output_ == 0) {
                error = "weston's window did not appear; weston said: " + weston_->log();
            }
        }
        if (output_ == 0) {
            setup_error_ = error;
        }
    }

    static void TearDownTestSuite()
    {
        x_.reset();
        weston_.reset();
        output_ = 0;
    }

    void SetUp() override { ASSERT_NE(output_, 0u) << "no Wayland desktop: " << setup_error_; }

    // What a Wayland session gives hexstar: a compositor and no X display.
    static Environment environment()
    {
        Environment environment = hexstar_environment("");
        weston_->connect(environment);
        return environment;
    }

    // Puts weston's pointer at (x, y) of its output. weston moves its pointer by the X pointer's
    // motion since it last entered weston's window, and can miss that entry while it starts up:
    // entering afresh puts weston's pointer exactly where the X pointer is.
    static void point_at(int x, int y)
    {
        x_->move_pointer(output_, WestonServer::output_width + 8, WestonServer::output_height + 8);
        x_->move_pointer(output_, x, y);
    }

    static void click_at(int x, int y)
    {
        point_at(x, y);
        x_->click(output_, x, y);
    }

    // Rests the pointer off the picture, then reads weston's output until the golden picture
    // shows in it, and says where. On failure a report, with the last screenshot written out.
    static std::optional<Position> wait_for_picture(ChildProcess& process, const std::string& stem,
                                                    std::string& report)
    {
        point_at(rest_x, rest_y);
        std::optional<Image> last;
        std::optional<Position> found;
        std::string error;
        poll_until(
            Clock::now() + drawn_bound,
            [&] {
                if (auto shot = weston_->screenshot(error)) {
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
            report = "the golden picture is nowhere in weston's output, written to " + path;
            if (!test_support::write_png(path, *last, error)) {
                report += " (failed: " + error + ")";
            }
        }
        report += "; hexstar " + describe(process);
        return std::nullopt;
    }

    static inline std::unique_ptr<WestonServer> weston_;
    static inline std::unique_ptr<XClient> x_;
    static inline WindowId output_ = 0;
    static inline std::string setup_error_;
};

TEST_F(WaylandDesktop, ShowsTheStarAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    std::string report;
    EXPECT_TRUE(wait_for_picture(hexstar, "e2e_wayland_run", report)) << report;

    ASSERT_TRUE(hexstar.wait_for_end(run_bound))
        << "hexstar did not end within " << seconds(run_bound) << " s";
    const double ran = seconds(hexstar.end_time() - hexstar.start_time());
    EXPECT_GE(ran, 4.9) << "ended before holding the picture for five seconds";
    EXPECT_LE(ran, 15.0) << "held the picture far longer than five seconds";
    expect_quiet_success(hexstar);
}

TEST_F(WaylandDesktop, TheDecorationsCloseButtonEndsTheRunAtOnceWithStatusZero)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    std::string report;
    const std::optional<Position> picture = wait_for_picture(hexstar, "e2e_wayland_close", report);
    ASSERT_TRUE(picture) << report;
    ASSERT_FALSE(hexstar.ended()) << "the hold ended before the click; hexstar "
                                  << describe(hexstar);

    click_at(picture->x + golden().width - button_width / 2, picture->y - title_bar_height / 2);
    const Clock::time_point clicked = Clock::now();
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    EXPECT_LT(seconds(hexstar.end_time() - clicked), seconds(prompt_bound))
        << "did not end promptly when closed";
    expect_quiet_success(hexstar);
}

// The window keeps its size: its maximise button is shown disabled and a click on it changes
// nothing, so the picture stays where it was, pixel for pixel.
TEST_F(WaylandDesktop, TheMaximiseButtonLeavesTheWindowAsItIs)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    std::string report;
    const std::optional<Position> before = wait_for_picture(hexstar, "e2e_wayland_fixed", report);
    ASSERT_TRUE(before) << report;

    click_at(before->x + golden().width - button_width * 3 / 2, before->y - title_bar_height / 2);
    // weston answers a maximise request at once; give it time to show an answer it should not.
    std::this_thread::sleep_for(700ms);
    ASSERT_FALSE(hexstar.ended()) << "hexstar " << describe(hexstar);
    const std::optional<Position> after = wait_for_picture(hexstar, "e2e_wayland_fixed", report);
    ASSERT_TRUE(after) << report;
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);

    click_at(after->x + golden().width - button_width / 2, after->y - title_bar_height / 2);
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    expect_quiet_success(hexstar);
}

// Where a session offers both displays, X11 serves the window unless SDL_VIDEODRIVER names
// another driver.
struct DisplayChoiceCase {
    const char* name;
    const char* video_driver;  // null: not set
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
    Environment both = environment();
    both.set("DISPLAY", weston_->x_display());
    if (GetParam().video_driver != nullptr) {
        both.set("SDL_VIDEODRIVER", GetParam().video_driver);
    }
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, both));

    // An X window of hexstar's is a top-level window of the X server weston runs in.
    const auto x_window_shown = [&] {
        for (WindowId window : x_->top_levels()) {
            if (x_->pid(window) == hexstar.pid() && x_->title(window) == window_title &&
                x_->viewable(window)) {
                return true;
            }
        }
        return false;
    };
    if (GetParam().on_x11) {
        EXPECT_TRUE(poll_until(hexstar.start_time() + appear_bound,
                               [&] { return x_window_shown() || hexstar.ended(); }) &&
                    !hexstar.ended())
            << "no X window appeared; hexstar " << describe(hexstar);
    } else {
        std::string report;
        EXPECT_TRUE(wait_for_picture(hexstar, "e2e_wayland_chosen", report)) << report;
        EXPECT_FALSE(x_window_shown()) << "the window went to X11";
    }
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    expect_quiet_success(hexstar);
}

INSTANTIATE_TEST_SUITE_P(E2E, DisplayChoice,
                         testing::Values(DisplayChoiceCase{"X11ByDefault", nullptr, true},
                                         DisplayChoiceCase{"WaylandWhenNamed", "wayland", false}),
                         [](const testing::TestParamInfo<DisplayChoiceCase>& tested) {
                             return std::string(tested.param.name);
                         });

// weston's headless backend offers no seat: SDL 2.26 would die in its start-up there.
TEST(WaylandWithoutSeat, EndsWithStatusZeroAndAReasonNeverASignal)
{
    std::string error;
    const std::unique_ptr<WestonServer> weston =
        WestonServer::start(WestonServer::Backend::headless, error);
    ASSERT_TRUE(weston) << error;
    Environment environment = hexstar_environment("");
    weston->connect(environment);

    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_LT(seconds(hexstar.end_time() - hexstar.start_time()), 4.5)
        << "took about as long as a shown picture";
    const std::string reason = expect_reasoned_failure(hexstar);
    EXPECT_NE(reason.find("wl_seat"), std::string::npos) << describe(hexstar);
}

}  // namespace
}  // namespace e2e
