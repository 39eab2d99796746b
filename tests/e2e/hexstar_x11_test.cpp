// The built hexstar, end to end: a private Xvfb with openbox managing windows, the program started
// as a desktop would start it, its window found by title and process, acted on the way a person
// or a pager acts on it, and its pixels read back from the server.
// The bounds and the checks shared with the Windows tests are in e2e_checks.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// Long enough for a box to act on input it has taken that it should not have acted on.
constexpr auto settle_time = 700ms;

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

// The finished picture, first seen whole at `seen`, is shown through the hold rather than only
// as the run ends: the run goes on for most of the five seconds after it.
void expect_picture_held(ChildProcess& hexstar, Clock::time_point seen)
{
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar did not end";
    EXPECT_GE(seconds(hexstar.end_time() - seen), 4.0)
        << "the whole picture was first seen " << seconds(hexstar.end_time() - seen)
        << " s before the run ended, not at the start of the hold";
}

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
    const Clock::time_point seen = Clock::now();

    expect_fixed_size_window(x(), window, 800, 600);
    // An X11 session loads nothing of Wayland's.
    expect_no_library_mapped(hexstar, {"libwayland", "libffi"});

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

    expect_picture_held(hexstar, seen);
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, NormalRun,
                         testing::Values(NormalRunCase{"NoArguments", {}},
                                         NormalRunCase{"IgnoredArguments",
                                                       {"--fullscreen", "-geometry", "320x200", "",
                                                        "two words"}}),
                         ByName());

// Stopped and continued again and again through the whole run, as job control or a debugger
// does: every wait the layer makes goes on after the interruptions, and the run is as any other,
// the exact picture held five seconds, then status 0 with nothing printed.
TEST_F(Desktop, StoppedAndContinuedThroughoutTheRunShowsThePictureAndEndsQuietly)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    StoppedAndContinued stops(hexstar);
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "no \"Windows BGI\" window of hexstar appeared; hexstar "
                          << describe(hexstar);
    std::string report;
    EXPECT_TRUE(
        wait_for_golden(x(), hexstar, window, drawn_bound, "e2e_stopped_and_continued", report))
        << report;
    expect_held_then_quiet_end(hexstar, 4.9, 40.0);
    EXPECT_GE(stops.finish(), 20) << "hexstar was hardly stopped at all";
}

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

// The ways a person ends an "Error" box.
enum class Dismissal { window_manager_close, return_key, keypad_enter, escape, space, click_ok };

const char* name_of(Dismissal way)
{
    switch (way) {
        case Dismissal::window_manager_close:
            return "WindowManagerClose";
        case Dismissal::return_key:
            return "Return";
        case Dismissal::keypad_enter:
            return "KeypadEnter";
        case Dismissal::escape:
            return "Escape";
        case Dismissal::space:
            return "Space";
        case Dismissal::click_ok:
            return "ClickOnOk";
    }
    return "?";
}
void PrintTo(Dismissal way, std::ostream* out)
{
    *out << name_of(way);
}

// Ends the box the way given: the keys typed with the box focused, the click on its OK button
// (80 x 24, centred, its bottom edge 12 px above the box's), or the window manager's close.
void dismiss(XClient& x, WindowId box, Dismissal way)
{
    if (way == Dismissal::window_manager_close) {
        x.close(box);
        return;
    }
    if (way == Dismissal::click_ok) {
        const std::optional<Rect> area = x.client_rect(box);
        ASSERT_TRUE(area) << "the box has gone";
        x.click(box, area->width / 2, area->height - 24);
        return;
    }
    x.activate(box);
    ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] { return x.active_window() == box; }))
        << "openbox did not focus the box";
    const char* key = way == Dismissal::return_key     ? "Return"
                      : way == Dismissal::keypad_enter ? "KP_Enter"
                      : way == Dismissal::escape       ? "Escape"
                                                       : "space";
    ASSERT_TRUE(x.press_keys({key})) << "no keycode for " << key;
}

// The window cannot open although the display works: the reason in an "Error" box, then the
// first drawing call's complaint in a second, each shown until it is dismissed, then the end
// with status 0. No "Windows BGI" window ever shows, and the texts go to the boxes only.
void expect_two_boxes_then_quiet_end(XClient& x, ChildProcess& hexstar, Dismissal first_way,
                                     Dismissal second_way)
{
    bool saw_program_window = false;
    const WindowId first = wait_for_error_box(x, hexstar, appear_bound, saw_program_window);
    ASSERT_NE(first, 0u) << "no \"Error\" box appeared; hexstar " << describe(hexstar);
    // A box of a connection of its own may leave the next box the very same window id: watch
    // the first go before looking for the second.
    x.watch_structure(first);
    ASSERT_NO_FATAL_FAILURE(dismiss(x, first, first_way));
    ASSERT_TRUE(x.wait_unmapped(first, wm_bound))
        << "the first box stayed after " << name_of(first_way) << "; hexstar " << describe(hexstar);

    const WindowId second = wait_for_error_box(x, hexstar, appear_bound, saw_program_window);
    ASSERT_NE(second, 0u) << "no second \"Error\" box appeared; hexstar " << describe(hexstar);
    ASSERT_FALSE(hexstar.ended()) << "ended with the second box up; hexstar " << describe(hexstar);
    // As a person reads it first: a click on OK at once would make a double click with the
    // first box's, which the second box does not take.
    std::this_thread::sleep_for(settle_time);
    ASSERT_NO_FATAL_FAILURE(dismiss(x, second, second_way));
    const Clock::time_point dismissed = Clock::now();

    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar did not end after the second box";
    EXPECT_LT(seconds(hexstar.end_time() - dismissed), seconds(prompt_bound))
        << "did not end soon after the second box was dismissed by " << name_of(second_way);
    EXPECT_FALSE(saw_program_window) << "a \"Windows BGI\" window appeared";
    expect_quiet_success(hexstar);
}

// Why the window cannot open.
enum class OpenFailure {
    // A screen of depth 8, with no TrueColor visual of depth 16 to 32 to draw in.
    no_true_color_visual,
    // The window thread cannot be started: a new thread's stack cannot be had.
    no_window_thread,
};

const char* name_of(OpenFailure failure)
{
    return failure == OpenFailure::no_true_color_visual ? "NoTrueColorVisual" : "NoWindowThread";
}
void PrintTo(OpenFailure failure, std::ostream* out)
{
    *out << name_of(failure);
}

class WindowCannotOpen : public testing::TestWithParam<OpenFailure> {};

TEST_P(WindowCannotOpen, TwoErrorBoxesAppearThenTheRunEndsWithStatusZero)
{
    std::string error;
    const std::unique_ptr<XDesktop> desktop =
        XDesktop::start(error, {.depth = GetParam() == OpenFailure::no_true_color_visual ? 8 : 24});
    ASSERT_TRUE(desktop) << error;
    ChildProcess hexstar;
    if (GetParam() == OpenFailure::no_window_thread) {
        std::string why;
        if (!limit_to_no_threads(hexstar, why)) {
            GTEST_SKIP() << why;
        }
    }
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(desktop->display_name())));
    expect_two_boxes_then_quiet_end(desktop->x(), hexstar, Dismissal::window_manager_close,
                                    Dismissal::return_key);
}

INSTANTIATE_TEST_SUITE_P(E2E, WindowCannotOpen,
                         testing::Values(OpenFailure::no_true_color_visual,
                                         OpenFailure::no_window_thread),
                         ByName());

// Every way of dismissing a box ends it, the reason's box and the complaint's alike.
class ErrorBox : public testing::TestWithParam<Dismissal> {};

TEST_P(ErrorBox, EndsByEachWayOfDismissingIt)
{
    std::string error;
    const std::unique_ptr<XDesktop> desktop = XDesktop::start(error, {.depth = 8});
    ASSERT_TRUE(desktop) << error;
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(desktop->display_name())));
    expect_two_boxes_then_quiet_end(desktop->x(), hexstar, GetParam(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(E2E, ErrorBox,
                         testing::Values(Dismissal::return_key, Dismissal::keypad_enter,
                                         Dismissal::escape, Dismissal::space, Dismissal::click_ok),
                         ByName());

// A box takes only what was meant for it: what answered the first box does not answer the second
// as well. Each test starts a run whose window cannot open (a screen of depth 8) on a desktop of
// its own, its first box up.
class TwoBoxes : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string error;
        desktop_ = XDesktop::start(error, {.depth = 8});
        ASSERT_TRUE(desktop_) << error;
        ASSERT_NO_FATAL_FAILURE(start_run());
    }

    void start_run()
    {
        hexstar_ = std::make_unique<ChildProcess>();
        ASSERT_NO_FATAL_FAILURE(
            start_hexstar(*hexstar_, hexstar_environment(desktop_->display_name())));
        first_ = next_box();
        ASSERT_NE(first_, 0u) << "no \"Error\" box appeared; hexstar " << describe(*hexstar_);
        x().watch_structure(first_);
    }

    WindowId next_box()
    {
        bool saw_program_window = false;
        return wait_for_error_box(x(), *hexstar_, appear_bound, saw_program_window);
    }

    void focus(WindowId box)
    {
        x().activate(box);
        ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] { return x().active_window() == box; }))
            << "openbox did not focus the box";
    }

    // The second box is still up and the run waits for it; a fresh Return then ends the run.
    void expect_second_box_stays_then_answers(WindowId second)
    {
        std::this_thread::sleep_for(settle_time);
        ASSERT_TRUE(x().viewable(second))
            << "the second box went too; hexstar " << describe(*hexstar_);
        ASSERT_FALSE(hexstar_->ended()) << "hexstar " << describe(*hexstar_);
        ASSERT_NO_FATAL_FAILURE(dismiss(x(), second, Dismissal::return_key));
        const Clock::time_point dismissed = Clock::now();
        ASSERT_TRUE(hexstar_->wait_for_end(run_bound))
            << "hexstar did not end after the second box";
        EXPECT_LT(seconds(hexstar_->end_time() - dismissed), seconds(prompt_bound))
            << "did not end soon after a fresh Return on the second box";
        expect_quiet_success(*hexstar_);
    }

    XClient& x() { return desktop_->x(); }

    std::unique_ptr<XDesktop> desktop_;
    std::unique_ptr<ChildProcess> hexstar_;
    WindowId first_ = 0;
};

// Return held down on the first box answers it at once; the server's autorepeat goes on with it
// while the second box has the focus, past the repeat delay (660 ms by default), and the second
// box stays up for a Return pressed afresh.
TEST_F(TwoBoxes, HoldingReturnOnTheFirstBoxLeavesTheSecondUp)
{
    ASSERT_NO_FATAL_FAILURE(focus(first_));
    ASSERT_TRUE(x().press_key("Return"));
    struct Release {
        XClient& x;
        ~Release() { x.release_key("Return"); }
    } release{x()};
    ASSERT_TRUE(x().wait_unmapped(first_, wm_bound)) << "the first box stayed for a held Return";
    const WindowId second = next_box();
    ASSERT_NE(second, 0u) << "no second box appeared; hexstar " << describe(*hexstar_);
    ASSERT_NO_FATAL_FAILURE(focus(second));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(x().viewable(second)) << "the key held from the first box answered the second";
    x().release_key("Return");
    ASSERT_NO_FATAL_FAILURE(expect_second_box_stays_then_answers(second));
}

// Two clicks on OK as a double click, the second once the second box is up at the same place:
// the first answers the first box, the second is not the second box's. A run whose second box
// comes too late for a double click is tried again.
TEST_F(TwoBoxes, ADoubleClickOnTheFirstBoxsOkLeavesTheSecondUp)
{
    // Well within the layer's double-click time of 500 ms.
    constexpr auto double_click = 350ms;
    for (int run = 0; run < 3; ++run) {
        if (run > 0) {
            hexstar_->stop();
            ASSERT_NO_FATAL_FAILURE(start_run());
        }
        const std::optional<Rect> area = x().client_rect(first_);
        ASSERT_TRUE(area) << "the first box has gone";
        x().move_pointer(first_, area->width / 2, area->height - 24);
        std::this_thread::sleep_for(100ms);
        const Clock::time_point pressed = Clock::now();
        x().press_button(first_, area->width / 2, area->height - 24);
        x().release_button();
        // The next box may be given the very same window id.
        ASSERT_TRUE(x().wait_unmapped(first_, wm_bound)) << "the first click left the first box";
        WindowId second = 0;
        poll_until(
            Clock::now() + appear_bound,
            [&] {
                for (WindowId window : x().clients()) {
                    if (x().title(window) == "Error" && x().viewable(window)) {
                        second = window;
                    }
                }
                return second != 0 || hexstar_->ended();
            },
            1ms);
        ASSERT_NE(second, 0u) << "no second box appeared; hexstar " << describe(*hexstar_);
        const std::optional<Rect> second_area = x().client_rect(second);
        ASSERT_TRUE(second_area) << "the second box has gone";
        if (Clock::now() - pressed > double_click) {
            continue;
        }
        x().press_button(second, second_area->width / 2, second_area->height - 24);
        x().release_button();
        ASSERT_NO_FATAL_FAILURE(expect_second_box_stays_then_answers(second));
        return;
    }
    GTEST_SKIP() << "the second box never came within a double click of the first's";
}

// The display goes away under the first box: the box's connection breaks (never the process, by
// SIGPIPE or otherwise), and both lines go to standard error instead, the run ending with status
// 0.
TEST_F(TwoBoxes, ADisplayGoneUnderTheFirstSendsBothLinesToStandardError)
{
    std::this_thread::sleep_for(settle_time);
    desktop_->kill_abruptly();
    const Clock::time_point lost = Clock::now();
    ASSERT_TRUE(hexstar_->wait_for_end(run_bound)) << "hexstar " << describe(*hexstar_);
    EXPECT_LT(seconds(hexstar_->end_time() - lost), seconds(prompt_bound))
        << "did not end soon after the display went away";
    expect_reasoned_failure(*hexstar_);
}

// A signal sent while a box is up ends the run by that signal, as it would any program that does
// not catch it: the box holds back no signal of the user's, SIGPIPE included.
struct SignalUnderBox {
    const char* name;
    int signal_number;
    bool second_box;
};

const char* name_of(const SignalUnderBox& sent)
{
    return sent.name;
}
void PrintTo(const SignalUnderBox& sent, std::ostream* out)
{
    *out << name_of(sent);
}

class SignalWhileABoxIsUp : public TwoBoxes, public testing::WithParamInterface<SignalUnderBox> {};

TEST_P(SignalWhileABoxIsUp, EndsTheRunByThatSignal)
{
    WindowId box = first_;
    if (GetParam().second_box) {
        ASSERT_NO_FATAL_FAILURE(dismiss(x(), first_, Dismissal::return_key));
        ASSERT_TRUE(x().wait_unmapped(first_, wm_bound)) << "the first box stayed";
        box = next_box();
        ASSERT_NE(box, 0u) << "no second box appeared; hexstar " << describe(*hexstar_);
    }
    // The box waits for the user, having drawn itself.
    std::this_thread::sleep_for(settle_time);
    ASSERT_TRUE(x().viewable(box));
    hexstar_->signal(GetParam().signal_number);
    expect_ended_by_signal(*hexstar_, Clock::now(), GetParam().signal_number);
}

INSTANTIATE_TEST_SUITE_P(E2E, SignalWhileABoxIsUp,
                         testing::Values(SignalUnderBox{"PipeOnTheFirstBox", SIGPIPE, false},
                                         SignalUnderBox{"PipeOnTheSecondBox", SIGPIPE, true},
                                         SignalUnderBox{"TermOnTheFirstBox", SIGTERM, false},
                                         SignalUnderBox{"InterruptOnTheFirstBox", SIGINT, false},
                                         SignalUnderBox{"HangUpOnTheSecondBox", SIGHUP, true}),
                         ByName());

// SIGPIPE sent during the hold ends the run by it: the window thread, which holds the signal back
// for its own writes to the server, leaves it to the rest of the process.
TEST_F(Desktop, APipeSignalDuringTheHoldEndsTheRunByIt)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    std::string report;
    ASSERT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound, "e2e_pipe_signal", report))
        << report;
    hexstar.signal(SIGPIPE);
    expect_ended_by_signal(hexstar, Clock::now(), SIGPIPE);
}

// The title of the layer probe's window.
constexpr const char* probe_title = "Probe";

void start_probe(ChildProcess& probe, const Environment& environment, const char* mode)
{
    std::string error;
    std::vector<std::string> command = program_command("HEXSTAR_E2E_LAYER_PROBE", LAYER_PROBE_PATH);
    command.emplace_back(mode);
    ASSERT_TRUE(probe.start(command, environment, error)) << error;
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
class SecondWindow : public Desktop {};

TEST_F(SecondWindow, IsRefusedWithABoxWhileTheFirstStaysServed)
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

// A close request while the refusal's box is up: the box waits for nobody, the run ends at once.
TEST_F(SecondWindow, ACloseRequestWhileTheBoxIsUpEndsTheRunAtOnce)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, Desktop::environment(), "second-window"));
    bool saw_program_window = false;
    const WindowId box = wait_for_error_box(x(), probe, appear_bound, saw_program_window);
    ASSERT_NE(box, 0u) << "no \"Error\" box appeared; probe " << describe(probe);
    const WindowId window = wait_for_window(x(), window_of(probe, probe_title), probe);
    ASSERT_NE(window, 0u) << "the first window was not on screen with the box";
    x().close(window);
    ASSERT_NO_FATAL_FAILURE(
        expect_prompt_end(probe, Clock::now(), 0, "its window was closed under the box"));
    EXPECT_EQ(probe.err(), "");
}

// A double click that begins on the program's window and ends on the box's OK leaves the box up:
// only a click of its own answers it.
TEST_F(SecondWindow, ADoubleClickFromTheWindowOntoTheBoxsOkLeavesTheBoxUp)
{
    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_probe(probe, Desktop::environment(), "second-window"));
    bool saw_program_window = false;
    const WindowId box = wait_for_error_box(x(), probe, appear_bound, saw_program_window);
    ASSERT_NE(box, 0u) << "no \"Error\" box appeared; probe " << describe(probe);
    const WindowId window = wait_for_window(x(), window_of(probe, probe_title), probe);
    ASSERT_NE(window, 0u) << "the first window was not on screen with the box";
    const std::optional<Rect> area = x().client_rect(box);
    ASSERT_TRUE(area) << "the box has gone";
    x().watch_structure(box);
    // Both presses within 350 ms, well inside the layer's double-click time of 500 ms.
    x().press_button(window, 100, 50);
    x().release_button();
    x().press_button(box, area->width / 2, area->height - 24);
    x().release_button();
    std::this_thread::sleep_for(settle_time);
    ASSERT_TRUE(x().viewable(box)) << "the second click of a double click answered the box";
    ASSERT_FALSE(probe.ended()) << "the probe " << describe(probe);
    ASSERT_NO_FATAL_FAILURE(dismiss(x(), box, Dismissal::click_ok));
    ASSERT_TRUE(x().wait_destroyed(box, wm_bound)) << "a click of its own left the box up";
    expect_clean_end(probe);
}

// The process runs out of file descriptors while its window opens: the reason says it is a limit
// of the process and names the step, and the run ends as any other open failure does. With four
// descriptors, the display connection takes the last and the window's wake-up finds none.
TEST_F(Desktop, ADescriptorLimitIsSaidToBeOneThenTheRunEndsWithStatusZero)
{
    if (HEXSTAR_E2E_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' runtimes open descriptors of their own at start-up";
    }
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(limit_open_files(hexstar, 4));
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{"The window's wake-up could not be made: the process has "
                                        "reached a limit (Too many open files).",
                                        no_window_message}))
        << describe(hexstar);
    expect_table_lines(hexstar, 0);
}

// Standard error is a pipe whose reader has gone (`hexstar 2>&1 | true` where no display is):
// the lines are lost, but the run ends with its own status 0, not by SIGPIPE.
TEST(BrokenStderr, TheRunStillEndsWithStatusZero)
{
    Environment environment = hexstar_environment("");
    ChildProcess shell;
    std::string error;
    std::vector<std::string> command = {
        "/bin/bash", "-c", "exec 2> >(exec 0<&-; :); sleep 0.3; \"$0\" \"$@\"; echo \"status $?\""};
    for (const std::string& word : hexstar_command()) {
        command.push_back(word);
    }
    ASSERT_TRUE(shell.start(command, environment, error)) << error;
    ASSERT_TRUE(shell.wait_for_end(run_bound)) << describe(shell);
    EXPECT_EQ(shell.out(), "status 0\n") << describe(shell);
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
    // The green of the diagonal's middle pixel, (100, 50) of the 200 x 100 surface; none, with
    // why in `last_look`, when the window cannot be read.
    std::string last_look;
    const auto middle_green = [&]() -> std::optional<std::uint8_t> {
        std::string error;
        const std::optional<Image> image = x().capture(window, error);
        if (!image) {
            last_look = error;
            return std::nullopt;
        }
        last_look = "green " + std::to_string(image->at(100, 50)[1]);
        return image->at(100, 50)[1];
    };
    const std::optional<std::uint8_t> before = middle_green();
    ASSERT_TRUE(before) << last_look;
    EXPECT_EQ(*before, 0) << "drawing showed before swapbuffers";
    bool shown = false;
    poll_until(Clock::now() + run_bound, [&] {
        const std::optional<std::uint8_t> green = middle_green();
        shown = green && *green == 255;
        return shown || probe.ended();
    });
    EXPECT_TRUE(shown) << "the swap did not show the drawing while the probe ran; last look: "
                       << last_look << "; probe " << describe(probe);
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

// A display number that no X server serves here, from `first` on.
std::string unserved_display(int first = 987)
{
    for (int number = first;; ++number) {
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
    expect_table_lines(hexstar, 0);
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
                                  "\"/nonexistent/wayland-0\": No such file or directory."},
                    // Outside text reaches the terminal with its controls made visible, and cut
                    // short where it is long.
                    NoDisplayCase{"DisplayHoldsAnEscapeSequence", "\x1b]0;owned\x07\x1b[31mscreen",
                                  std::nullopt,
                                  "Cannot open display \"\\x1b]0;owned\\x07\\x1b[31mscreen\": it "
                                  "is not an X display name (such as \":0\")."},
                    NoDisplayCase{"DisplayTooLongToShowWhole", std::string(300, 'x'), std::nullopt,
                                  "Cannot open display \"" + std::string(120, 'x') +
                                      "\u2026\": it is not an X display name (such as \":0\")."},
                    NoDisplayCase{"CompositorNameHoldsAnEscapeSequence", std::nullopt,
                                  "/nonexistent/\x1b[2J\xff",
                                  "Cannot connect to the Wayland compositor "
                                  "\"/nonexistent/\\x1b[2J\\xff\": No such file or directory."}),
    ByName());

// A listener where the X server should be that never finishes the handshake: opening the window
// gives up once the bound has passed, says so, and the run ends as any other that cannot open
// its window. The "Error" boxes would be on the same server, so none is tried: both lines go to
// standard error, and the run ends after the one bound.
struct SilentServerCase {
    const char* name;
    const char* mode;  // fake_x_server's: silent, junk
    bool over_tcp;     // TCP on 127.0.0.1, or the local socket of a display number
};

const char* name_of(const SilentServerCase& silent)
{
    return silent.name;
}
void PrintTo(const SilentServerCase& silent, std::ostream* out)
{
    *out << silent.name;
}

// fake_x_server, started with `arguments`, once it listens; its first line (the display number
// for TCP) in `said`.
void start_fake_server(ChildProcess& server, const std::vector<std::string>& arguments,
                       std::string& said)
{
    std::vector<std::string> argv{FAKE_X_SERVER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    ASSERT_TRUE(server.start(argv, Environment::inherited(), error)) << error;
    ASSERT_TRUE(wait_until_serving(
        server, "fake_x_server", "listen", appear_bound,
        [&] { return server.out().find('\n') != std::string::npos; }, error))
        << error;
    said = server.out().substr(0, server.out().find('\n'));
}

// The display a fake server started with `mode` (and its reason) serves: "127.0.0.1:N", or ":N"
// on the local socket of a display number nothing serves (from 1500 on, clear of the numbers
// other tests take for a display where nothing listens). A number another test took meanwhile
// is passed over.
std::string serve_fake_display(ChildProcess& server, bool over_tcp,
                               const std::vector<std::string>& mode)
{
    std::string said;
    if (over_tcp) {
        std::vector<std::string> arguments = mode;
        start_fake_server(server, arguments, said);
        return "127.0.0.1:" + said;
    }
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string display = unserved_display(1500);
        std::vector<std::string> arguments{"--unix", "/tmp/.X11-unix/X" + display.substr(1)};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        std::vector<std::string> argv{FAKE_X_SERVER_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string error;
        ChildProcess started;
        if (!started.start(argv, Environment::inherited(), error)) {
            ADD_FAILURE() << error;
            return display;
        }
        if (wait_until_serving(
                started, "fake_x_server", "listen", appear_bound,
                [&] { return started.out().find('\n') != std::string::npos; }, error)) {
            server = std::move(started);
            return display;
        }
    }
    ADD_FAILURE() << "fake_x_server found no display number free to listen on";
    return {};
}

class SilentServer : public testing::TestWithParam<SilentServerCase> {};

TEST_P(SilentServer, TheRunGivesUpAfterTheBoundSaysSoAndEndsWithStatusZero)
{
    ChildProcess server;
    const std::string display = serve_fake_display(server, GetParam().over_tcp, {GetParam().mode});
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(display)));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
    EXPECT_EQ(lines(hexstar.err()),
              (std::vector<std::string>{
                  "The X server \"" + display + "\" did not answer within 5 seconds.",
                  no_window_message}))
        << describe(hexstar);
}

INSTANTIATE_TEST_SUITE_P(E2E, SilentServer,
                         testing::Values(SilentServerCase{"SilentOverTcp", "silent", true},
                                         SilentServerCase{"SilentOnTheLocalSocket", "silent",
                                                          false},
                                         SilentServerCase{"JunkOverTcp", "junk", true},
                                         SilentServerCase{"JunkOnTheLocalSocket", "junk", false}),
                         ByName());

// A server that refuses the connection with a reason: the reason in the layer's sentence, the
// words of which say whether the display is this machine's.
struct RefusalCase {
    const char* name;
    bool over_tcp;
    std::string reason;    // as the server sends it
    std::string expected;  // the reason's line, "DISPLAY" standing for the display's name
};

const char* name_of(const RefusalCase& refusal)
{
    return refusal.name;
}
void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class RefusingServer : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusingServer, TheReasonIsToldThenTheRunEndsWithStatusZero)
{
    ChildProcess server;
    const std::string display =
        serve_fake_display(server, GetParam().over_tcp, {"refuse", GetParam().reason});
    ASSERT_FALSE(HasFatalFailure());
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(display)));
    std::string expected = GetParam().expected;
    expected.replace(expected.find("DISPLAY"), 7, display);
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_EQ(expect_reasoned_failure(hexstar), expected);
    EXPECT_EQ(hexstar.err().find('\x1b'), std::string::npos) << "an escape reached the terminal";
    expect_table_lines(hexstar, 0);
}

// The server's reason is shown with its control characters made visible, and one too long to
// read (as long as the protocol lets it be) is cut short.
INSTANTIATE_TEST_SUITE_P(
    E2E, RefusingServer,
    testing::Values(RefusalCase{"OverTcp", true, "No protocol specified",
                                "Cannot open display \"DISPLAY\": no X server could be reached "
                                "there, or it did not accept the connection (No protocol "
                                "specified)."},
                    RefusalCase{"OnTheLocalSocket", false, "No protocol specified",
                                "Cannot open display \"DISPLAY\": the X server there did not "
                                "accept the connection (No protocol specified)."},
                    RefusalCase{"WithEscapeSequences", false,
                                "No \x1b]0;owned\x07\x1b[31mred\x1b[0m way",
                                "Cannot open display \"DISPLAY\": the X server there did not "
                                "accept the connection (No \\x1b]0;owned\\x07\\x1b[31mred\\x1b[0m "
                                "way)."},
                    RefusalCase{"Of64KiB", true, std::string(64 * 1024, 'r'),
                                "Cannot open display \"DISPLAY\": no X server could be reached "
                                "there, or it did not accept the connection (" +
                                    std::string(120, 'r') + "\u2026)."}),
    ByName());

// An X server that lets in only clients with its cookie (as a display manager starts one): the
// layer finds the cookie in the authority file XAUTHORITY names, for this machine's name, for
// any machine (FamilyWild) or after entries that are not for this display, and is refused with
// the server's reason where the file has none or a wrong one.
struct AuthorityEntry {
    std::uint16_t family;  // 256 FamilyLocal, 65535 FamilyWild, 0 FamilyInternet
    std::string address;   // "HOST": this machine's name
    std::string number;    // "N": the display's number
    std::string name;
    bool right_cookie;
};

struct AuthorityCase {
    const char* name;
    std::vector<AuthorityEntry> entries;
    std::string refusal;    // empty: the window opens
    bool over_tcp = false;  // DISPLAY 127.0.0.1:N, the loopback counting as this machine
};

const char* name_of(const AuthorityCase& authority)
{
    return authority.name;
}
void PrintTo(const AuthorityCase& authority, std::ostream* out)
{
    *out << authority.name;
}

const std::string server_cookie = "0123456789abcdef";

// Writes the authority file `path` as xauth does: each entry's family, then its address,
// display number, name and data, each counted by a big-endian 16-bit length.
void write_authority(const std::string& path, const std::vector<AuthorityEntry>& entries,
                     const std::string& display_number)
{
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const auto counted = [&file](const std::string& field) {
        file.put(static_cast<char>(field.size() >> 8)).put(static_cast<char>(field.size() & 0xff));
        file.write(field.data(), static_cast<std::streamsize>(field.size()));
    };
    for (const AuthorityEntry& entry : entries) {
        file.put(static_cast<char>(entry.family >> 8)).put(static_cast<char>(entry.family & 0xff));
        counted(entry.address == "HOST" ? std::string(host) : entry.address);
        counted(entry.number == "N" ? display_number : entry.number);
        counted(entry.name);
        counted(entry.right_cookie ? server_cookie : std::string(16, 'x'));
    }
    ASSERT_TRUE(file.good()) << "could not write " << path;
}

class Authority : public testing::TestWithParam<AuthorityCase> {};

TEST_P(Authority, TheCookieForTheDisplayIsFoundOrTheServersRefusalIsTold)
{
    // The server's own file also lets the test's connection and the window manager in.
    const std::string directory = testing::TempDir();
    const std::string server_file = directory + "/hexstar_server_" + GetParam().name + ".auth";
    const std::string client_file = directory + "/hexstar_client_" + GetParam().name + ".auth";
    ASSERT_NO_FATAL_FAILURE(
        write_authority(server_file, {{65535, "", "", "MIT-MAGIC-COOKIE-1", true}}, ""));
    setenv("XAUTHORITY", server_file.c_str(), 1);
    std::string error;
    const std::unique_ptr<XDesktop> desktop =
        XDesktop::start(error, {.manager = XServer::WindowManager::none,
                                .auth_file = server_file,
                                .tcp = GetParam().over_tcp});
    ASSERT_TRUE(desktop) << error;
    const std::string display = (GetParam().over_tcp ? "127.0.0.1" : "") + desktop->display_name();
    ASSERT_NO_FATAL_FAILURE(
        write_authority(client_file, GetParam().entries, desktop->display_name().substr(1)));

    Environment environment = hexstar_environment(display);
    environment.set("XAUTHORITY", client_file);
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment));
    if (!GetParam().refusal.empty()) {
        ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
        EXPECT_EQ(expect_reasoned_failure(hexstar),
                  "Cannot open display \"" + display +
                      "\": the X server there did not accept the connection (" +
                      GetParam().refusal + ").");
        return;
    }
    const WindowId window = wait_for_window(desktop->x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar's window did not appear; hexstar " << describe(hexstar);
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

const AuthorityEntry this_host{256, "HOST", "N", "MIT-MAGIC-COOKIE-1", true};

INSTANTIATE_TEST_SUITE_P(
    E2E, Authority,
    testing::Values(
        AuthorityCase{"ThisHostsEntry", {this_host}, ""},
        AuthorityCase{"ThisHostsEntryOverTcp", {this_host}, "", true},
        AuthorityCase{"AnyHostsEntry", {{65535, "", "N", "MIT-MAGIC-COOKIE-1", true}}, ""},
        AuthorityCase{"AnEntryWithoutANumber", {{256, "HOST", "", "MIT-MAGIC-COOKIE-1", true}}, ""},
        AuthorityCase{"AfterEntriesForOthers",
                      {{256, "elsewhere", "N", "MIT-MAGIC-COOKIE-1", false},
                       {256, "HOST", "9999", "MIT-MAGIC-COOKIE-1", false},
                       {0, std::string("\x0a\x00\x00\x01", 4), "N", "MIT-MAGIC-COOKIE-1", false},
                       // Of another family, whatever its address's bytes.
                       {0, "HOST", "N", "MIT-MAGIC-COOKIE-1", false},
                       {256, "HOST", "N", "XDM-AUTHORIZATION-1", false},
                       this_host},
                      ""},
        AuthorityCase{"NoEntryForTheDisplay",
                      {{256, "HOST", "9999", "MIT-MAGIC-COOKIE-1", true}},
                      "Authorization required, but no authorization protocol specified"},
        AuthorityCase{"AWrongCookie",
                      {{256, "HOST", "N", "MIT-MAGIC-COOKIE-1", false}},
                      "Invalid MIT-MAGIC-COOKIE-1 key"}),
    ByName());

// Standard error is a pipe whose reader never reads, full before the run starts (a program
// started with `2>` into a stuck pipeline): the lines cannot go out, and are lost after a bound
// rather than hold the run for ever; its status stays 0.
TEST(StuckStderr, TheLinesAreLostAfterABoundAndTheRunEndsWithStatusZero)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0) << std::strerror(errno);
    const std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    // The run's writes block as a program's normally do.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
    ChildProcess hexstar;
    std::string error;
    std::vector<std::string> command = {"/bin/sh", "-c", "exec 2>&3 3>&-; exec \"$0\" \"$@\""};
    for (const std::string& word : hexstar_command()) {
        command.push_back(word);
    }
    const bool started =
        hexstar.start(command, hexstar_environment(unserved_display()), error, ends[1], 3);
    close(ends[1]);
    ASSERT_TRUE(started) << error;
    const bool ended = hexstar.wait_for_end(run_bound);
    close(ends[0]);
    ASSERT_TRUE(ended) << "hexstar was still waiting for its standard error";
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    EXPECT_EQ(hexstar.out(), "");
}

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

// Another client destroys the window under the program (as xkill-like tools do): the layer
// names the X error (BadWindow, BadDrawable or BadMatch, whichever request meets the missing
// window first) and the run ends with status 1. The display still works, so the name may go
// into an "Error" box; then the run must not end as if nothing happened when its hold is over,
// and ends with status 1 once the box is dismissed. Where no box is shown the name goes to
// stderr and the run ends at once.
class WindowDestroyed : public Desktop {};

TEST_F(WindowDestroyed, NamesTheErrorAndEndsWithStatusOne)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    x().destroy(window);
    const Clock::time_point destroyed = Clock::now();

    WindowId box = 0;
    poll_until(destroyed + prompt_bound, [&] {
        box = find_window(x(), window_of(hexstar, "Error"));
        return box != 0 || hexstar.ended();
    });
    if (box == 0) {
        ASSERT_NO_FATAL_FAILURE(
            expect_prompt_end(hexstar, destroyed, 1, "another client destroyed its window"));
        EXPECT_EQ(hexstar.err().rfind("The window system reported an error: Bad", 0), 0u)
            << describe(hexstar);
        return;
    }
    // The box is left up past the end of the hold.
    std::this_thread::sleep_until(hexstar.start_time() + 6s);
    if (!hexstar.ended()) {
        ASSERT_NO_FATAL_FAILURE(dismiss(x(), box, Dismissal::return_key));
        ASSERT_NO_FATAL_FAILURE(
            expect_prompt_end(hexstar, Clock::now(), 1, "the box naming the error was dismissed"));
    } else {
        EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 1)
            << "the run ended while the box naming the error was up, and not with status 1; "
               "hexstar "
            << describe(hexstar);
    }
    EXPECT_EQ(hexstar.err(), "") << "the error went to stderr as well as into the box";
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

// When something is done to the window: as soon as it shows, while the picture is being drawn,
// or during the hold, once the whole picture is on screen.
enum class Moment { as_the_window_appears, during_the_hold };

const char* name_of(Moment moment)
{
    return moment == Moment::as_the_window_appears ? "AsTheWindowAppears" : "DuringTheHold";
}
void PrintTo(Moment moment, std::ostream* out)
{
    *out << name_of(moment);
}

// Waits for the moment in a run whose window has just appeared.
void wait_for_moment(XClient& x, ChildProcess& hexstar, WindowId window, Moment moment)
{
    if (moment == Moment::during_the_hold) {
        std::string report;
        ASSERT_TRUE(wait_for_golden(x, hexstar, window, drawn_bound, "e2e_before_hold", report))
            << report;
    }
}

// Another client resizes the window (as `xdotool windowsize` does): the run goes on to its
// normal end, and what part of the picture the window shows is exact. Under openbox the request
// goes to the window manager, which keeps the fixed size; with no window manager the window
// really takes each size, smaller and then larger than the picture, and back.
struct ResizeCase {
    Moment moment;
    XServer::WindowManager manager;
};

std::string name_of(const ResizeCase& resize)
{
    return std::string(name_of(resize.moment)) + (resize.manager == XServer::WindowManager::openbox
                                                      ? "UnderOpenbox"
                                                      : "WithNoWindowManager");
}
void PrintTo(const ResizeCase& resize, std::ostream* out)
{
    *out << name_of(resize);
}

class ResizedByAnotherClient : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizedByAnotherClient, TheRunEndsNormallyAndTheShownPartOfThePictureIsExact)
{
    std::string error;
    const std::unique_ptr<XDesktop> desktop =
        XDesktop::start(error, {.manager = GetParam().manager});
    ASSERT_TRUE(desktop) << error;
    XClient& x = desktop->x();
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(desktop->display_name())));
    const WindowId window = wait_for_window(x, window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    ASSERT_NO_FATAL_FAILURE(wait_for_moment(x, hexstar, window, GetParam().moment));

    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{400, 300}, Size{1000, 700}, Size{800, 600}}) {
        const std::string stem = "e2e_resized_" + name_of(GetParam()) + "_" +
                                 std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE("resized to " + std::to_string(size.width) + " x " +
                     std::to_string(size.height));
        x.resize(window, size.width, size.height);
        x.sync();
        if (GetParam().manager == XServer::WindowManager::none) {
            ASSERT_TRUE(poll_until(Clock::now() + wm_bound,
                                   [&] {
                                       const std::optional<Rect> area = x.client_rect(window);
                                       return area && area->width == size.width &&
                                              area->height == size.height;
                                   }))
                << "the window did not take the size; hexstar " << describe(hexstar);
        }
        std::string report;
        EXPECT_TRUE(wait_for_golden(x, hexstar, window, drawn_bound, stem, report, Extent::overlap))
            << report;
        ASSERT_FALSE(hexstar.ended()) << "hexstar " << describe(hexstar);
    }
    std::string report;
    EXPECT_TRUE(wait_for_golden(x, hexstar, window, drawn_bound,
                                "e2e_resized_back_" + name_of(GetParam()), report))
        << report;
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, ResizedByAnotherClient,
    testing::Values(ResizeCase{Moment::as_the_window_appears, XServer::WindowManager::openbox},
                    ResizeCase{Moment::during_the_hold, XServer::WindowManager::openbox},
                    ResizeCase{Moment::as_the_window_appears, XServer::WindowManager::none},
                    ResizeCase{Moment::during_the_hold, XServer::WindowManager::none}),
    ByName());

// On a screen of another depth the window is of a TrueColor visual of 16 to 32 bits, and shows
// the picture in the screen's pixel format: at depth 16 each channel holds the golden value's
// top 5, 6 and 5 bits, at 24 the golden values, at 30 each 10-bit channel the golden value with
// its top bits repeated below it.
struct DepthCase {
    int depth;
};

std::string name_of(const DepthCase& screen)
{
    return "Depth" + std::to_string(screen.depth);
}
void PrintTo(const DepthCase& screen, std::ostream* out)
{
    *out << name_of(screen);
}

class ScreenDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(ScreenDepth, ThePictureIsShownExactlyInTheScreensPixelFormat)
{
    std::string error;
    const std::unique_ptr<XDesktop> desktop = XDesktop::start(error, {.depth = GetParam().depth});
    ASSERT_TRUE(desktop) << error;
    XClient& x = desktop->x();
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(desktop->display_name())));
    const WindowId window = wait_for_window(x, window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);

    const std::optional<VisualSummary> visual = x.visual(window);
    ASSERT_TRUE(visual) << "the window has gone; hexstar " << describe(hexstar);
    EXPECT_TRUE(visual->true_color) << "the window's visual is not TrueColor";
    EXPECT_GE(visual->depth, 16);
    EXPECT_LE(visual->depth, 32);
    std::string report;
    EXPECT_TRUE(wait_for_golden(x, hexstar, window, drawn_bound,
                                "e2e_screen_" + name_of(GetParam()), report))
        << report;
    expect_picture_held(hexstar, Clock::now());
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, ScreenDepth,
                         testing::Values(DepthCase{16}, DepthCase{24}, DepthCase{30}), ByName());

// The window manager asks whether the program still answers (_NET_WM_PING): it answers while it
// draws and while it holds the picture, and the run goes on to its normal end.
class Ping : public Desktop, public testing::WithParamInterface<Moment> {};

TEST_P(Ping, IsAnsweredAndTheRunGoesOn)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, environment()));
    const WindowId window = wait_for_window(x(), window_of(hexstar), hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    ASSERT_NO_FATAL_FAILURE(wait_for_moment(x(), hexstar, window, GetParam()));

    constexpr unsigned long timestamp = 0x5eed;
    EXPECT_TRUE(x().ping(window, timestamp, wm_bound))
        << "no answer to _NET_WM_PING; hexstar " << describe(hexstar);
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, Ping,
                         testing::Values(Moment::as_the_window_appears, Moment::during_the_hold),
                         ByName());

// Desktops with no openbox: with no window manager at all the window shows at once, at the
// screen's corner, with the whole picture; under one that never maps a window the window stays
// unmapped, and the run neither hangs nor fails, but holds and ends as always.
struct ManagerCase {
    XServer::WindowManager manager;
};

std::string name_of(const ManagerCase& managed)
{
    return managed.manager == XServer::WindowManager::none ? "NoWindowManager"
                                                           : "ManagerThatNeverMaps";
}
void PrintTo(const ManagerCase& managed, std::ostream* out)
{
    *out << name_of(managed);
}

class OtherWindowManager : public testing::TestWithParam<ManagerCase> {};

TEST_P(OtherWindowManager, TheRunHoldsThePictureAndEndsQuietly)
{
    std::string error;
    const std::unique_ptr<XDesktop> desktop =
        XDesktop::start(error, {.manager = GetParam().manager});
    ASSERT_TRUE(desktop) << error;
    XClient& x = desktop->x();
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_hexstar(hexstar, hexstar_environment(desktop->display_name())));

    if (GetParam().manager == XServer::WindowManager::none) {
        const WindowId window = wait_for_window(x, window_of(hexstar), hexstar);
        ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
        std::string report;
        EXPECT_TRUE(
            wait_for_golden(x, hexstar, window, drawn_bound, "e2e_no_window_manager", report))
            << report;
        const std::optional<Rect> area = x.client_rect(window);
        ASSERT_TRUE(area);
        EXPECT_EQ(area->x, 0);
        EXPECT_EQ(area->y, 0);
    } else {
        // The program's window exists, among the root's children, and is never shown.
        bool created = false;
        bool shown = false;
        const WindowQuery query = window_of(hexstar);
        poll_until(hexstar.start_time() + run_bound, [&] {
            for (WindowId window : x.top_levels()) {
                if (x.title(window) == query.title && x.pid(window) == query.pid) {
                    created = true;
                    shown = shown || x.viewable(window);
                }
            }
            return hexstar.ended();
        });
        EXPECT_TRUE(created) << "no \"Windows BGI\" window of hexstar was created";
        EXPECT_FALSE(shown) << "the window was mapped with no window manager mapping it";
    }
    expect_held_then_quiet_end(hexstar, 4.9, 15.0);
}

INSTANTIATE_TEST_SUITE_P(E2E, OtherWindowManager,
                         testing::Values(ManagerCase{XServer::WindowManager::none},
                                         ManagerCase{XServer::WindowManager::never_maps}),
                         ByName());

}  // namespace
}  // namespace e2e
