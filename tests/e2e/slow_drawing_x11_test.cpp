// The star drawn slowly on X11, end to end: slow_star on a private Xvfb of depth 24 or 16, with
// and without MIT-SHM, its window read back again and again while the drawing goes on, so that
// new drawing arrives while a present is still on its way. Every picture read back must show
// only what the drawing passed through (slow_history.h), the last one the exact golden picture;
// the presents, as a DAMAGE watcher of the test's own sees them reach the window, must come at
// most one a frame. The same runs behind a server that another client keeps busy with grabs,
// so that presents wait in flight for longer than a frame; and under a window manager that
// misses the window's first map request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "desktop.h"
#include "graphics.h"
#include "hexstar_run.h"
#include "png_image.h"
#include "slow_history.h"
#include "slow_run.h"
#include "slow_x_watch.h"

namespace e2e {
namespace {

// About 1100 batches of 300 segments, a pause of 2 ms after each: the drawing takes two and a
// half seconds or more, and a host that presented at each wake would present several times
// as often as one paced to the frame may.
constexpr Pace x11_pace{.segments = 300, .pause_ms = 2, .hold_ms = 3000};

// How long a busy server keeps the program waiting: beyond a frame, so that the next present is
// due while the last is still in flight; and how long it then serves everyone.
constexpr auto busy_for = 50ms;
constexpr auto free_for = 30ms;

// Requests of one present as the watcher sees them come well within this of each other.
constexpr auto one_present = 1ms;

struct Screen {
    const char* name;
    int depth;
    bool shared_memory;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.name;
}

const Screen screens[] = {
    {"Depth24", 24, true},
    {"Depth24WithoutSharedMemory", 24, false},
    {"Depth16", 16, true},
    {"Depth16WithoutSharedMemory", 16, false},
};

// What reading a run's window back found.
struct ReadBack {
    std::string fault;       // a picture that was not a state of the drawing
    std::string unfinished;  // where the picture never finished: the last one read back
    int pictures = 0;
};

// Reads the window back until it shows the finished picture, a picture shows what the drawing
// never passed through, or the run ends. With `grab`, the server is held busy before each read.
ReadBack read_back(XClient& x, ChildProcess& star, WindowId window, int depth, ServerGrab* grab,
                   const std::string& stem)
{
    const StarHistory& history = StarHistory::star();
    HistoryFollower follower(history);
    // A channel of fewer than 8 bits comes back rounded to its precision.
    const int tolerance = depth >= 24 ? 0 : 8;
    ReadBack result;
    std::vector<std::uint8_t> last;
    const Clock::time_point deadline = star.start_time() + run_bound;
    while (!star.ended() && Clock::now() < deadline) {
        if (grab != nullptr) {
            if (!grab->hold(busy_for)) {
                result.fault = "the grabbing connection broke";
                break;
            }
            std::this_thread::sleep_for(free_for / 2);
        }
        std::string error;
        const std::optional<test_support::Image> shown = x.capture(window, error);
        if (!shown) {
            // Not viewable yet, or no more: the run has yet to map its window, or is ending.
            std::this_thread::sleep_for(10ms);
            continue;
        }
        last = colours_of(history, *shown, tolerance).colours;
        result.fault = follow_picture(follower, last, stem);
        if (!result.fault.empty() || follower.finished()) {
            break;
        }
        if (grab != nullptr) {
            std::this_thread::sleep_for(free_for / 2);
        }
    }
    result.pictures = follower.pictures();
    if (result.fault.empty() && !follower.finished()) {
        result.unfinished = "the finished picture never showed in " +
                            std::to_string(follower.pictures()) + " pictures read back";
        if (!last.empty()) {
            const std::string path = test_support::output_dir() + "/" + stem + ".unfinished.png";
            std::string error;
            result.unfinished += ": the last is " + std::to_string(follower.behind()) +
                                 " pixels short of it, written to " + path;
            if (!test_support::write_png(path, picture_of(history, last), error)) {
                result.unfinished += " (failed: " + error + ")";
            }
        }
    }
    return result;
}

// The checks every run makes of what was read back: no picture off the drawing's path, enough
// of them before the last, and the last the exact golden picture.
void expect_drawn_states(XClient& x, ChildProcess& star, WindowId window, const ReadBack& read,
                         const std::string& stem)
{
    EXPECT_EQ(read.fault, "");
    EXPECT_EQ(read.unfinished, "") << describe(star);
    if (read.fault.empty() && read.unfinished.empty()) {
        EXPECT_GE(read.pictures, fewest_pictures)
            << "the window was read back only " << read.pictures
            << " times before the picture was finished: the drawing was not seen in the making";
        std::string report;
        EXPECT_TRUE(wait_for_golden(x, star, window, drawn_bound, stem, report)) << report;
    }
}

// The run's window read back as it builds up, and its presents counted from DAMAGE: every picture
// a state of the drawing, the last the golden one, the presents paced, the run ending cleanly.
void expect_built_up_paced(XDesktop& desktop, ChildProcess& star, WindowId window, int depth,
                           const std::string& stem)
{
    std::string error;
    std::unique_ptr<DamageWatch> watch = DamageWatch::start(desktop.display_name(), window, error);
    ASSERT_TRUE(watch) << error;

    const ReadBack read = read_back(desktop.x(), star, window, depth, nullptr, stem);
    const std::vector<Clock::time_point> presents = bursts(watch->stop(), one_present);
    expect_drawn_states(desktop.x(), star, window, read, stem);
    ASSERT_FALSE(presents.empty()) << "the watcher saw nothing drawn into the window";
    expect_paced(static_cast<long>(presents.size()), presents.back() - presents.front(),
                 "drawing reaching the window, as DAMAGE reports it");
    expect_clean_end(star);
}

void expect_shared_memory(const std::string& display, bool offered)
{
    std::string error;
    const std::optional<bool> shared = x_extension_offered(display, "MIT-SHM", error);
    ASSERT_TRUE(shared) << error;
    ASSERT_EQ(*shared, offered) << "the server does not offer MIT-SHM as the case says";
}

std::string stem_of(const testing::TestInfo& test)
{
    std::string stem = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : stem) {
        if (c == '/') {
            c = '_';
        }
    }
    return stem;
}

class SlowStarOnX11 : public testing::TestWithParam<Screen> {
  protected:
    void SetUp() override
    {
        std::string error;
        desktop_ = XDesktop::start(
            error,
            XServer::Setup{.depth = GetParam().depth, .shared_memory = GetParam().shared_memory});
        ASSERT_TRUE(desktop_) << "no desktop: " << error;
        expect_shared_memory(desktop_->display_name(), GetParam().shared_memory);
    }

    std::unique_ptr<XDesktop> desktop_;
};

TEST_P(SlowStarOnX11, BuildsUpThroughDrawnStatesPresentingAtMostOnceAFrame)
{
    const std::string stem = stem_of(*testing::UnitTest::GetInstance()->current_test_info());
    ChildProcess star;
    start_slow_star(star, hexstar_environment(desktop_->display_name()), x11_pace);
    const WindowId window = wait_for_window(desktop_->x(), window_of(star), star);
    ASSERT_NE(window, 0u) << "no window appeared; " << describe(star);
    expect_built_up_paced(*desktop_, star, window, GetParam().depth, stem);
}

TEST_P(SlowStarOnX11, LosesNoDrawingWhileTheServerIsKeptBusy)
{
    const std::string stem = stem_of(*testing::UnitTest::GetInstance()->current_test_info());
    ChildProcess star;
    start_slow_star(star, hexstar_environment(desktop_->display_name()), x11_pace);
    const WindowId window = wait_for_window(desktop_->x(), window_of(star), star);
    ASSERT_NE(window, 0u) << "no window appeared; " << describe(star);
    std::string error;
    std::unique_ptr<ServerGrab> grab = ServerGrab::open(desktop_->display_name(), error);
    ASSERT_TRUE(grab) << error;

    const ReadBack read =
        read_back(desktop_->x(), star, window, GetParam().depth, grab.get(), stem);
    expect_drawn_states(desktop_->x(), star, window, read, stem);
    expect_clean_end(star);
}

INSTANTIATE_TEST_SUITE_P(E2E, SlowStarOnX11, testing::ValuesIn(screens),
                         [](const testing::TestParamInfo<Screen>& tested) {
                             return std::string(tested.param.name);
                         });

// A window manager still starting when the window is first mapped misses that request: the
// layer asks again after a second, and the window appears with its picture built up as
// drawn, finished exactly.
TEST(SlowStarOnX11UnderALateWindowManager, AppearsAtTheSecondMapAndBuildsUpAsDrawn)
{
    const std::string stem = stem_of(*testing::UnitTest::GetInstance()->current_test_info());
    std::string error;
    std::unique_ptr<XDesktop> desktop = XDesktop::start(error, XServer::WindowManager::none);
    ASSERT_TRUE(desktop) << "no desktop: " << error;
    Environment wm_environment = Environment::inherited();
    wm_environment.set("DISPLAY", desktop->display_name());
    ChildProcess manager;
    ASSERT_TRUE(manager.start({TEST_WM_PATH, "maps-second-request"}, wm_environment, error))
        << error;
    ASSERT_TRUE(wait_until_serving(
        manager, "test_wm", "announce itself", wm_bound,
        [&] { return desktop->x().window_manager_running(); }, error))
        << error;

    ChildProcess star;
    start_slow_star(star, hexstar_environment(desktop->display_name()), x11_pace);
    const WindowId window = wait_for_window(desktop->x(), window_of(star), star);
    ASSERT_NE(window, 0u) << "the window was never mapped; " << describe(star);
    expect_built_up_paced(*desktop, star, window, 24, stem);
}

// The history the checks follow is the golden picture's: main.cpp's segments, walked by the
// layer's own line walk, end in it.
TEST(StarHistory, EndsInTheGoldenPicture)
{
    const StarHistory& history = StarHistory::star();
    ASSERT_EQ(history.width(), golden().width);
    ASSERT_EQ(history.height(), golden().height);
    const std::vector<std::uint8_t> golden_colours = colours_of(history, golden(), 0).colours;
    EXPECT_EQ(history.finished(), golden_colours);
    HistoryFollower follower(history);
    EXPECT_EQ(follower.follow(golden_colours), "");
    EXPECT_TRUE(follower.finished());
    // Black again is back at the start of every drawn pixel's history.
    const std::vector<std::uint8_t> black(golden_colours.size(), BLACK);
    EXPECT_NE(follower.follow(black), "");
}

}  // namespace
}  // namespace e2e
