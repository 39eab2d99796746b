/*
 * Checks what a program under test shows and how it ends, on an X desktop. Picture checks poll a
 * window's capture and compare it with the golden picture at the screen's own channel depth,
 * building 8-bit pictures for the report only after a failure. Other helpers provoke an event,
 * such as a close request, a covered window or repeated stops, and the end checks then judge the
 * wait status, the timing and the output. Those that use ASSERT leave only the helper itself on
 * failure, so a caller that must not go on has to test for a fatal failure.
 */
#include "e2e_checks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace e2e {

using test_support::Image;

// The sizes count too: a 2 by 3 and a 3 by 2 picture can hold the same run of bytes.
bool same_pixels(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// Everything about a run a failure message needs.
std::string describe(ChildProcess& process)
{
    // Calling ended() also collects the wait status, so the status read next is valid.
    std::string text = process.ended() ? describe_wait_status(process.wait_status())
                                       : std::string("still running");
    text += "\n  stdout: \"" + process.out() + "\"\n  stderr: \"" + process.err() + "\"";
    return text;
}

void expect_quiet_success(ChildProcess& process)
{
    // The wait status means nothing before the end, so callers wait for the child first.
    ASSERT_TRUE(process.ended());
    EXPECT_TRUE(WIFEXITED(process.wait_status()) && WEXITSTATUS(process.wait_status()) == 0)
        << describe(process);
    EXPECT_EQ(process.out(), "");
    EXPECT_EQ(process.err(), "");
}

// Looks at the files mapped at the moment of the call, so call it while the program runs and after
// it has loaded what it is going to load. A prefix matches the start of a file name or a whole
// folder name: "libX11" matches /usr/lib/libX11.so.6, and "wine" matches anything below
// /usr/lib/wine/.
void expect_no_library_mapped(ChildProcess& process, std::initializer_list<const char*> prefixes)
{
    const std::string path = "/proc/" + std::to_string(process.pid()) + "/maps";
    std::ifstream maps(path);
    if (!maps) {
        // The map may be unreadable because the program has ended, and then there is nothing to
        // examine; while it still runs, that is a failure.
        ASSERT_TRUE(process.ended()) << "cannot read " << path << "; " << describe(process);
        return;
    }
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        // The path is the last field of a maps line and the only one with a slash. Anonymous
        // memory and entries such as [heap] have none and are skipped.
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(slash);
        const std::string name = file.substr(file.rfind('/') + 1);
        const bool listed = std::any_of(prefixes.begin(), prefixes.end(), [&](const char* prefix) {
            std::string folder = "/";
            folder.append(prefix).append("/");
            return name.rfind(prefix, 0) == 0 || file.find(folder) != std::string::npos;
        });
        // One library is mapped in several segments, each on its own line; it is listed once.
        if (listed && std::find(found.begin(), found.end(), file) == found.end()) {
            found.push_back(file);
        }
    }
    EXPECT_EQ(found, std::vector<std::string>{}) << "a library it should not need is loaded";
}

// The golden picture of the finished star; read once.
void expect_prompt_end(ChildProcess& process, Clock::time_point since, int status,
                       const char* cause)
{
    // Two bounds work together: run_bound ends the wait for a program that hangs, and prompt_bound
    // then judges the time from the cause to the end.
    ASSERT_TRUE(process.wait_for_end(run_bound)) << "did not end after " << cause;
    EXPECT_LT(seconds(process.end_time() - since), seconds(prompt_bound))
        << "did not end promptly after " << cause;
    EXPECT_FALSE(WIFSIGNALED(process.wait_status())) << describe(process);
    EXPECT_TRUE(WIFEXITED(process.wait_status()) && WEXITSTATUS(process.wait_status()) == status)
        << describe(process);
    EXPECT_EQ(process.out(), "");
}

void expect_held_then_quiet_end(ChildProcess& process, double at_least_s, double at_most_s)
{
    ASSERT_TRUE(process.wait_for_end(run_bound))
        << "hexstar did not end within " << seconds(run_bound) << " s";
    // Measured from the start of the process, so start-up and drawing count as well, and at_most_s
    // must leave room for them.
    const double ran = seconds(process.end_time() - process.start_time());
    EXPECT_GE(ran, at_least_s) << "ended before holding the picture for five seconds";
    EXPECT_LE(ran, at_most_s) << "held the picture far longer than five seconds";
    expect_quiet_success(process);
}

void expect_closed_promptly(ChildProcess& process, Clock::time_point requested)
{
    // The caller takes the requested time just before asking for the close; a time taken
    // afterwards would hide part of the delay.
    ASSERT_TRUE(process.wait_for_end(run_bound));
    EXPECT_LT(seconds(process.end_time() - requested), seconds(prompt_bound))
        << "did not end promptly when closed";
    expect_quiet_success(process);
}

void expect_fixed_size_window(XClient& x, WindowId window, int width, int height)
{
    const std::optional<Rect> client = x.client_rect(window);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, width);
    EXPECT_EQ(client->height, height);

    const std::optional<SizeHints> hints = x.normal_hints(window);
    ASSERT_TRUE(hints) << "no WM_NORMAL_HINTS";
    // A window is fixed in size when its minimum and maximum are both given and equal, which the
    // four comparisons below establish against the expected size.
    EXPECT_TRUE(hints->has_min && hints->has_max) << "the size is not fixed";
    EXPECT_EQ(hints->min_width, width);
    EXPECT_EQ(hints->min_height, height);
    EXPECT_EQ(hints->max_width, width);
    EXPECT_EQ(hints->max_height, height);

    // The window manager publishes this list, so it shows how the manager understood the size
    // hints: minimising is offered, maximising is not.
    const std::vector<std::string> actions = x.atom_list(window, "_NET_WM_ALLOWED_ACTIONS");
    auto allowed = [&](const char* action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    EXPECT_TRUE(allowed("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_FALSE(allowed("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(allowed("_NET_WM_ACTION_MAXIMIZE_VERT"));
}

const Image& golden()
{
    // A function-local static, so the file is read at the first call and shared by later ones. A
    // read error is recorded in the test that made that first call.
    static const Image image = [] {
        Image read;
        std::string error;
        if (!test_support::read_png(test_support::golden_dir() + "/hexstar.png", read, error)) {
            ADD_FAILURE() << error;
        }
        return read;
    }();
    return image;
}

namespace {

// The golden channel value `v` as a channel of `bits` bits holds it.
std::uint16_t at_precision(std::uint8_t v, int bits)
{
    // A shallow channel keeps the top bits: 181 in 5 bits is 181 >> 3 = 22.
    if (bits < 8) {
        return static_cast<std::uint16_t>(v >> (8 - bits));
    }
    // A deeper channel repeats the byte and keeps the top bits, so full intensity stays full. For
    // 10 bits, 181 becomes 46517 and then 46517 >> 6 = 726, while 255 becomes 1023. With 8 bits
    // the loop does not run and the value is unchanged.
    unsigned long wide = v;
    int have = 8;
    while (have < bits) {
        wide = wide << 8 | v;
        have += 8;
    }
    return static_cast<std::uint16_t>(wide >> (have - bits));
}

// The part compared: the whole window, or where it overlaps the golden picture.
bool compared_size(const ScreenPixels& shown, Extent extent, int& width, int& height)
{
    // For the whole window a size other than the golden one is a mismatch in itself. The outputs
    // then still hold the window's size, but no pixels may be compared with it, as it can exceed
    // the golden picture.
    if (extent == Extent::whole_window) {
        width = shown.width;
        height = shown.height;
        return shown.width == golden().width && shown.height == golden().height;
    }
    width = std::min(shown.width, golden().width);
    height = std::min(shown.height, golden().height);
    return true;
}

// The comparison is exact, with no tolerance; rounding to the screen's depth is already in the
// expected value.
bool shows_golden(const ScreenPixels& shown, Extent extent)
{
    int width = 0;
    int height = 0;
    if (!compared_size(shown, extent, width, height)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* expected = golden().at(x, y);
            for (int c = 0; c < 3; ++c) {
                if (shown.channel(x, y, c) != at_precision(expected[c], shown.bits[c])) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The two sides of a failed comparison as 8-bit pictures of the compared part: the golden
// picture as the screen would hold it, and what it held.
void comparable_pictures(const ScreenPixels& shown, Extent extent, Image& expected, Image& actual)
{
    int width = 0;
    int height = 0;
    if (!compared_size(shown, extent, width, height)) {
        // The sizes differ, so both pictures are kept whole, each at its own size, for the report
        // to show.
        expected = golden();
        width = shown.width;
        height = shown.height;
    } else {
        expected = test_support::make_image(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // The golden value goes through the screen's precision and back, as the
                    // captured one does. Detail that a 5-bit channel cannot hold is therefore not
                    // reported as a difference.
                    expected.at(x, y)[c] = to_eight_bits(
                        at_precision(golden().at(x, y)[c], shown.bits[c]), shown.bits[c]);
                }
            }
        }
    }
    actual = test_support::make_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                actual.at(x, y)[c] = to_eight_bits(shown.channel(x, y, c), shown.bits[c]);
            }
        }
    }
}

// Where a channel wider than 8 bits differs in its low bits only.
std::string first_low_bits_difference(const ScreenPixels& shown)
{
    // Needed when the 8-bit pictures agree: on a 10-bit channel 726 and 727 both have 181 as their
    // top 8 bits. Rows are searched from the top, each from the left.
    for (int y = 0; y < std::min(shown.height, golden().height); ++y) {
        for (int x = 0; x < std::min(shown.width, golden().width); ++x) {
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t expected = at_precision(golden().at(x, y)[c], shown.bits[c]);
                if (shown.channel(x, y, c) != expected) {
                    return "first at (" + std::to_string(x) + ", " + std::to_string(y) +
                           "), channel " + std::to_string(c) + " of " +
                           std::to_string(shown.bits[c]) + " bits: expected " +
                           std::to_string(expected) + " got " +
                           std::to_string(shown.channel(x, y, c));
                }
            }
        }
    }
    return "nowhere in the overlap";
}

}  // namespace

bool wait_for_golden(XClient& x, ChildProcess& process, WindowId window, Clock::duration bound,
                     const std::string& stem, std::string& report, Extent extent)
{
    // The latest capture that worked is kept, so a failure can be reported even if the window has
    // since gone.
    std::optional<ScreenPixels> last;
    std::string error;
    bool seen = false;
    // The wait ends early either on a match or when the program is gone; seen tells the two apart
    // afterwards.
    poll_until(
        Clock::now() + bound,
        [&] {
            if (auto shown = x.capture_exact(window, error)) {
                last = std::move(shown);
                seen = shows_golden(*last, extent);
                return seen;
            }
            // The window cannot be read, and once the program has ended it never will be: the
            // wait ends, unseen.
            return process.ended();
        },
        50ms);
    if (seen) {
        return true;
    }
    if (!last) {
        report = "no picture could be read: " + error + "; hexstar " + describe(process);
        return false;
    }
    Image expected;
    Image actual;
    comparable_pictures(*last, extent, expected, actual);
    report =
        test_support::compare_images(expected, actual, test_support::output_dir() + "/" + stem);
    // An empty report means that the 8-bit pictures are equal, so the mismatch must lie in bits
    // they cannot show.
    if (report.empty()) {
        report = "the channels differ below their top 8 bits, " + first_low_bits_difference(*last);
    }
    if (process.ended()) {
        report += "; hexstar " + describe(process);
    }
    return false;
}

const char* name_of(CloseWay way)
{
    return way == CloseWay::window_manager ? "WindowManagerClose" : "AltF4";
}
// GoogleTest finds PrintTo by argument-dependent lookup and uses it to print the value by name
// instead of as raw bytes.
void PrintTo(CloseWay way, std::ostream* out)
{
    *out << name_of(way);
}

// Asks the window manager to close `window`: its close command (what the frame's close button and
// pagers send), or Alt+F4 typed with the window focused.
void request_close(XClient& x, WindowId window, CloseWay way)
{
    if (way == CloseWay::window_manager) {
        x.close(window);
        return;
    }
    x.activate(window);
    // Typed keys go to whichever window has the focus, so sending them before the window is active
    // could close nothing or reach another window.
    ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] { return x.active_window() == window; }))
        << "openbox did not focus the window";
    ASSERT_TRUE(x.press_keys({"Alt_L", "F4"})) << "no keycode for Alt_L or F4";
}

const char* name_of(Loss loss)
{
    return loss == Loss::minimised ? "Minimised" : "Covered";
}

void PrintTo(Loss loss, std::ostream* out)
{
    *out << name_of(loss);
}

// Makes the window lose its pixels and brings it back into view, so that a correct picture
// afterwards proves a repaint. It does not check that picture itself; the caller does.
void lose_picture_and_restore(XClient& x, WindowId window, Loss loss)
{
    if (loss == Loss::minimised) {
        x.iconify(window);
        // Both conditions are awaited because the state property and the unmapping reach the
        // server as separate steps. Restoring too early might lose no picture at all.
        ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] {
            return x.wm_state(window) == WmState::iconic && !x.viewable(window);
        })) << "openbox did not minimise the window";
        x.activate(window);  // as a task bar restores it
        ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] {
            return x.wm_state(window) == WmState::normal && x.viewable(window);
        })) << "openbox did not restore the window";
        return;
    }
    const WindowId cover = x.show_cover(Rect{0, 0, 1024, 768}, 255, 0, 255);
    std::string error;
    // Captured while the cover is up: if the server keeps no copy of hidden pixels, reading the
    // window gives the cover's magenta.
    const std::optional<Image> hidden = x.capture(window, error);
    // Removed before the assertions, so a failure does not leave the cover on the desktop for
    // later tests.
    x.destroy(cover);
    ASSERT_TRUE(hidden) << error;
    // The sampled point must lie inside the window and under the cover, so the window has to be
    // larger than 400 by 300.
    const std::uint8_t* middle = hidden->at(400, 300);
    ASSERT_TRUE(middle[0] == 255 && middle[1] == 0 && middle[2] == 255)
        << "the server kept the covered pixels, so a missing repaint would go unseen: "
        << static_cast<int>(middle[0]) << "," << static_cast<int>(middle[1]) << ","
        << static_cast<int>(middle[2]);
}

// A viewable window titled "Error", once there is one; 0 when none appears within the bound or
// the process ends. Notes whether the program's own window was seen meanwhile.
WindowId wait_for_error_box(XClient& x, ChildProcess& process, Clock::duration bound,
                            bool& saw_program_window)
{
    WindowId box = 0;
    poll_until(Clock::now() + bound, [&] {
        for (WindowId window : x.clients()) {
            const std::string title = x.title(window);
            // Only ever turned to true here, so the caller must set it to false first. A window
            // seen in any one poll counts, even if it has gone by the next.
            saw_program_window = saw_program_window || title == window_title;
            if (title == "Error" && x.viewable(window)) {
                box = window;
            }
        }
        return box != 0 || process.ended();
    });
    return box;
}

// Stops and continues the child over and over from a thread of its own, while the test goes on.
// The thread starts in the constructor's body, when the members it reads are already initialised.
StoppedAndContinued::StoppedAndContinued(ChildProcess& process) : pid_(process.pid())
{
    stopping_ = std::thread([this] {
        // The flag is read only between rounds, so a SIGSTOP is followed by its SIGCONT and
        // finishing does not leave the child stopped.
        while (!done_.load()) {
            // Exited (not yet reaped, so the id is still the child's): nothing left to stop.
            siginfo_t info{};
            // With WNOHANG, waitid also returns 0 when nothing has ended, leaving si_pid at 0, so
            // the id must be compared. WNOWAIT leaves the child to be reaped by
            // ChildProcess::ended(). A failing call means it has been reaped already, and the loop
            // ends as well.
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == pid_) {
                return;
            }
            kill(pid_, SIGSTOP);
            rounds_.fetch_add(1);
            // One round is 5 ms stopped and 20 ms running, so a second holds at most about 40
            // rounds.
            std::this_thread::sleep_for(5ms);
            kill(pid_, SIGCONT);
            std::this_thread::sleep_for(20ms);
        }
    });
}

// Destroying a std::thread that is still joinable ends the whole process, so the thread is joined
// here even when a test leaves early.
StoppedAndContinued::~StoppedAndContinued()
{
    finish();
}

// Returns how many times the child was stopped, so a test can tell that it really was interrupted.
// It may be called again, as the destructor does: the join is skipped and the count is the same.
int StoppedAndContinued::finish()
{
    done_.store(true);
    if (stopping_.joinable()) {
        stopping_.join();
    }
    return rounds_.load();
}

}  // namespace e2e
