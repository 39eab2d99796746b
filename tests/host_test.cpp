// The window thread's life, whatever the window system: start-up, what is shown when, error
// boxes for the drawing thread, close requests and a window system that goes away. The real
// public calls and the real host thread run over a double of the backend.
//
// A process has one window at most and the host ends the process on some events, so every case
// that opens a window runs in a child process of its own (a death test). Inside it a failed
// check prints what failed and ends the child with status 3, which the expectation rejects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend_double.h"
#include "graphics.h"
#include "window/host.h"

namespace {

using test_support::backend_double;
using Calls = std::vector<std::string>;

constexpr std::uint32_t shown_black = 0x100;  // colour 0 as the double's framebuffer holds it

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// Once the window thread has shown a box for this thread, it has handled every event posted
// before the request. A wake posted earlier (a swap's, which the thread may have acted on before
// it arrived) can deliver the first box early; the second box's wake comes after every event
// posted before it.
void let_the_window_thread_catch_up()
{
    require(bgi::window_show_error("catch up"), "the catch-up box was not shown");
    require(bgi::window_show_error("catch up"), "the catch-up box was not shown");
}

struct OpenFailure {
    const char* name;
    std::string error;     // what the window system says
    std::string reported;  // what the user is shown
};

class HostOpenFailure : public testing::TestWithParam<OpenFailure> {};

TEST_P(HostOpenFailure, InitwindowReportsTheReasonAndLeavesNoWindow)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            fake.open_fails = true;
            fake.open_error = GetParam().error;
            require(initwindow(200, 100) == -1, "initwindow did not fail");
            require(fake.calls_so_far() == Calls{"open", "box"}, "not opened once, then a box");
            require(fake.boxes == std::vector<std::string>{GetParam().reported},
                    "the box did not carry the reason");
            getmaxx();  // no current window: the layer's complaint ends the run
            std::_Exit(4);
        },
        testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostOpenFailure,
    testing::Values(OpenFailure{"SystemReason", "The class is taken.", "The class is taken."},
                    OpenFailure{"NoReason", "", "The window could not be opened."}),
    [](const testing::TestParamInfo<OpenFailure>& tested) { return tested.param.name; });

TEST(HostStartUp, AWindowThatShowsBlackByItselfIsShownBeforeAnyPixelIsWritten)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            fake.starts_black = true;
            require(initwindow(200, 100) == 0, "initwindow failed");
            require(fake.calls_so_far() == Calls{"open", "reveal"},
                    "more than open and reveal before initwindow returned");
            require(fake.pixel(0, 0) == 0xdead, "the framebuffer was written before drawing");
            setcolor(LIGHTRED);
            line(199, 99, 199, 99);
            // The first present writes the whole picture, background included.
            require(fake.wait_for("show", 1), "the drawing was never shown");
            require(fake.shown == std::vector<bgi::backend::Rect>{{0, 0, 200, 100}},
                    "the first present did not show the whole window");
            require(fake.pixel(199, 99) == 0x100 + LIGHTRED, "the drawn pixel is missing");
            require(fake.pixel(0, 0) == shown_black, "the background was not written");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(HostStartUp, OtherwiseTheFramebufferIsBlackBeforeTheWindowIsShown)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            require(initwindow(200, 100) == 0, "initwindow failed");
            require(fake.calls_so_far() == Calls{"open", "reveal"}, "not open, then reveal");
            require(fake.pixel(0, 0) == shown_black && fake.pixel(199, 99) == shown_black,
                    "the first picture was not black");
            // Then only damage goes out: one tile here.
            setcolor(LIGHTGREEN);
            line(40, 40, 41, 41);
            require(fake.wait_for("show", 1), "the drawing was never shown");
            require(fake.shown == std::vector<bgi::backend::Rect>{{32, 32, 32, 32}},
                    "not exactly the damaged tile");
            require(fake.pixel(41, 41) == 0x100 + LIGHTGREEN, "the drawn pixel is missing");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(HostDrawing, ADoubleBufferedWindowShowsDrawingOnlyAtTheSwap)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            require(initwindow(200, 100, "db", 0, 0, true) == 0, "initwindow failed");
            line(0, 0, 10, 0);
            let_the_window_thread_catch_up();
            require(fake.calls_so_far() == Calls{"open", "reveal", "box", "box"},
                    "something was shown before the swap");
            swapbuffers();
            require(fake.wait_for("show", 1), "the swap showed nothing");
            require(fake.pixel(10, 0) == 0x100 + WHITE, "the swapped pixel is missing");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

// A page drawn after the last swap stays off screen whatever the window system asks for: a
// repaint, a present from inside its own loop.
TEST(HostDrawing, ADoubleBufferedWindowShowsOnlySwappedPages)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            require(initwindow(200, 100, "db", 0, 0, true) == 0, "initwindow failed");
            setcolor(LIGHTBLUE);
            line(10, 10, 10, 10);
            swapbuffers();
            require(fake.wait_for("show", 1), "the swap showed nothing");
            setcolor(YELLOW);
            line(10, 10, 10, 10);  // over the swapped page's pixel
            line(150, 50, 150, 50);
            const auto only_the_swapped_page = [&] {
                return fake.pixel(10, 10) == 0x100 + LIGHTBLUE &&
                       fake.pixel(150, 50) == shown_black;
            };
            bgi::backend::Events expose;
            expose.expose = true;
            fake.post(expose);
            let_the_window_thread_catch_up();
            require(fake.shown.back() == bgi::backend::Rect{0, 0, 200, 100},
                    "the repaint did not show the whole window");
            require(only_the_swapped_page(), "a repaint showed an unswapped page");
            fake.set_system_loop(true);
            fake.call_host(test_support::HostCall::present_now);
            require(fake.wait_for("present_now", 1), "the host was not called from the loop");
            require(only_the_swapped_page(), "a present in a system loop showed an unswapped page");
            fake.set_system_loop(false);
            const Calls before_swap = fake.calls_so_far();
            const auto shows_before_swap = static_cast<std::size_t>(
                std::count(before_swap.begin(), before_swap.end(), "show"));
            swapbuffers();
            // The framebuffer is read once the swap's present is shown: the window thread writes
            // it only in presents, and nothing is drawn after the swap.
            require(fake.wait_for("show", shows_before_swap + 1),
                    "the second page was not shown at its swap");
            let_the_window_thread_catch_up();
            require(fake.pixel(10, 10) == 0x100 + YELLOW && fake.pixel(150, 50) == 0x100 + YELLOW,
                    "the second page did not show at its swap");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

// Drawing that pauses goes out at once, not a frame later: with a frame far longer than the
// test's bound, only the pause can have shown it. Then nothing more goes out until that frame has
// passed, however often the drawing pauses.
TEST(HostPacing, DrawingGoesOutWhenItPausesAndThenNoMoreThanOnceAFrame)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            fake.frame_ms = 60 * 60 * 1000;
            require(initwindow(200, 100) == 0, "initwindow failed");
            setcolor(LIGHTGREEN);
            // One call: two could be a pause apart on a slow machine (under an emulator), and
            // the second would then rightly wait out the frame.
            line(0, 0, 199, 0);
            require(fake.wait_for("show", 1), "drawing that paused was never shown");
            require(fake.pixel(199, 0) == 0x100 + LIGHTGREEN, "the drawing is missing");
            for (int i = 0; i < 20; ++i) {
                line(i, 50, i, 50);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            let_the_window_thread_catch_up();
            std::lock_guard lock(fake.mutex);
            require(fake.show_sizes.size() == 1, "presents within one frame of the last");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

// A repaint the window system asks for shows the window again as it was shown: drawing held for
// its present does not go out early with it, and the pacing goes on as before.
TEST(HostPacing, ARepaintShowsWhatWasShownAndNothingHeld)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            fake.frame_ms = 60 * 60 * 1000;
            require(initwindow(200, 100) == 0, "initwindow failed");
            setcolor(LIGHTGREEN);
            line(0, 0, 0, 0);
            require(fake.wait_for("show", 1), "drawing that paused was never shown");
            setcolor(LIGHTRED);
            line(150, 50, 150, 50);
            bgi::backend::Events expose;
            expose.expose = true;
            fake.post(expose);
            require(fake.wait_for("show", 2), "the repaint showed nothing");
            let_the_window_thread_catch_up();
            require(fake.shown.back() == bgi::backend::Rect{0, 0, 200, 100},
                    "the repaint did not show the whole window");
            require(fake.pixel(0, 0) == 0x100 + LIGHTGREEN, "the shown drawing is missing");
            require(fake.pixel(150, 50) != 0x100 + LIGHTRED, "held drawing went out early");
            std::lock_guard lock(fake.mutex);
            require(fake.show_sizes.size() == 2, "more than the present and the repaint");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

// While the window system cannot take the next frame, nothing is written or shown; what was
// drawn meanwhile goes out, whole, once it can.
TEST(HostPacing, ABusyWindowSystemGetsTheNextFrameOnlyWhenItIsReady)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            fake.busy_after_show = true;
            require(initwindow(200, 100) == 0, "initwindow failed");
            setcolor(LIGHTBLUE);
            line(0, 0, 0, 0);
            require(fake.wait_for("show", 1), "the first drawing was never shown");
            setcolor(LIGHTRED);
            line(10, 10, 10, 10);
            line(190, 90, 190, 90);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            let_the_window_thread_catch_up();
            require(fake.calls_so_far() == Calls{"open", "reveal", "show", "box", "box"},
                    "shown again while busy");
            require(fake.pixel(10, 10) != 0x100 + LIGHTRED,
                    "the framebuffer was written while busy");
            fake.set_ready(true);
            require(fake.wait_for("show", 2), "the drawing was not shown once ready");
            require(
                fake.pixel(10, 10) == 0x100 + LIGHTRED && fake.pixel(190, 90) == 0x100 + LIGHTRED,
                "what was drawn while busy is missing");
            std::lock_guard lock(fake.mutex);
            require(!fake.shown_while_busy, "shown while the window system was busy");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(HostBoxes, ABoxForTheDrawingThreadIsShownByTheWindowThread)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            require(initwindow(200, 100) == 0, "initwindow failed");
            require(bgi::window_show_error("first"), "a shown box was reported as not shown");
            require(fake.box_thread != std::this_thread::get_id(),
                    "the box was shown on the drawing thread");
            fake.boxes_can_show = false;
            require(!bgi::window_show_error("second"), "a box that failed was reported shown");
            require(fake.boxes == std::vector<std::string>{"first", "second"},
                    "the boxes' texts differ");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

struct CloseCase {
    const char* name;
    bool close_ends_process;
    int status;  // 0: ended by the close; 5: still running after it
};

class HostClose : public testing::TestWithParam<CloseCase> {};

TEST_P(HostClose, ACloseRequestEndsTheProcessAtOnceOnlyWhenAskedTo)
{
    EXPECT_EXIT(
        {
            require(initwindow(200, 100, "close", 0, 0, false, GetParam().close_ends_process) == 0,
                    "initwindow failed");
            bgi::backend::Events close;
            close.close = true;
            backend_double().post(close);
            let_the_window_thread_catch_up();
            std::_Exit(5);
        },
        testing::ExitedWithCode(GetParam().status), "^$");
}

INSTANTIATE_TEST_SUITE_P(Host, HostClose,
                         testing::Values(CloseCase{"Honoured", true, 0},
                                         CloseCase{"Ignored", false, 5}),
                         [](const testing::TestParamInfo<CloseCase>& tested) {
                             return tested.param.name;
                         });

// Inside a loop of the window system's own, where wait() does not return (Windows while the window
// is moved or its system menu is open), the backend calls the host to present.
struct SystemLoopPresent {
    const char* name;
    bool double_buffered;
    bool swap;   // swapbuffers() after drawing
    bool shown;  // the drawing must be shown by the call, or must not
};

class HostSystemLoop : public testing::TestWithParam<SystemLoopPresent> {};

TEST_P(HostSystemLoop, PresentNowShowsWhatIsDueWhileWaitHasNotReturned)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            require(initwindow(200, 100, "loop", 0, 0, GetParam().double_buffered) == 0,
                    "initwindow failed");
            fake.set_system_loop(true);
            // Once this call has returned, the window thread is inside wait(), in the loop.
            fake.call_host(test_support::HostCall::present_now);
            require(fake.wait_for("present_now", 1), "the host was not called from the loop");
            const std::size_t shows = fake.shown.size();
            setcolor(YELLOW);
            line(150, 50, 150, 50);
            if (GetParam().swap) {
                swapbuffers();
            }
            fake.call_host(test_support::HostCall::present_now);
            require(fake.wait_for("present_now", 2), "the host was not called again");
            std::lock_guard lock(fake.mutex);
            const bool shown =
                fake.framebuffer[50 * 200 + 150] == 0x100 + YELLOW && fake.shown.size() > shows;
            require(shown == GetParam().shown,
                    GetParam().shown ? "the drawing was not shown" : "shown before the swap");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostSystemLoop,
    testing::Values(SystemLoopPresent{"Drawing", false, false, true},
                    SystemLoopPresent{"DoubleBufferedBeforeTheSwap", true, false, false},
                    SystemLoopPresent{"DoubleBufferedAfterTheSwap", true, true, true}),
    [](const testing::TestParamInfo<SystemLoopPresent>& tested) { return tested.param.name; });

TEST_P(HostClose, ACloseRequestFromInsideASystemLoopIsActedOnThere)
{
    EXPECT_EXIT(
        {
            require(initwindow(200, 100, "close", 0, 0, false, GetParam().close_ends_process) == 0,
                    "initwindow failed");
            auto& fake = backend_double();
            fake.set_system_loop(true);
            fake.call_host(test_support::HostCall::close_requested);
            require(fake.wait_for("close_requested", 1), "the close request did not return");
            std::_Exit(5);
        },
        testing::ExitedWithCode(GetParam().status), "^$");
}

TEST(HostLost, AWindowSystemThatGoesAwayEndsTheRunWithStatusOneAndSaysWhy)
{
    EXPECT_EXIT(
        {
            require(initwindow(200, 100) == 0, "initwindow failed");
            backend_double().boxes_can_show = false;
            bgi::backend::Events lost;
            lost.lost = "The window stopped receiving events: the server hung up";
            backend_double().post(lost);
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(4);
        },
        testing::ExitedWithCode(1), "^The window stopped receiving events: the server hung up\n$");
}

// The window system went away and its box is up while the program's thread finishes and returns
// from main: the run still ends with status 1, once the user has dismissed the box.
TEST(HostLost, TheProgramsOwnEndWaitsForTheLostRunsBox)
{
    EXPECT_EXIT(
        {
            auto& fake = backend_double();
            require(initwindow(200, 100) == 0, "initwindow failed");
            fake.boxes_wait_for_dismissal = true;
            bgi::backend::Events lost;
            lost.lost = "The connection to the display was lost.";
            fake.post(lost);
            require(fake.wait_for("box", 1), "no box for the lost window system");
            std::thread user([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                fake.dismiss_box();
            });
            user.detach();
            std::exit(0);  // as main's return does
        },
        testing::ExitedWithCode(1), "^$");
}

}  // namespace
