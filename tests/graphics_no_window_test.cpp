// The public drawing calls in a process that never has a window: initwindow's refusals and the
// "no current window" rule. Nothing here opens a window, so every test, and every death test's
// child, starts with none.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

#include "graphics.h"
#include "window_double.h"

#if !defined(_WIN32)
#include "memory_limits.h"
#endif

namespace {

using test_support::window_double;

// Restores the double's settings that a test changes.
class NoWindow : public testing::Test {
  protected:
    // The double is one object shared by every test in the process, so a switch left on would
    // reach the next test. Only these two switches are put back: open_error and the recorded lists
    // keep their contents, which is why tests below count from a size taken beforehand.
    void TearDown() override
    {
        window_double().fail_open = false;
        window_double().boxes_can_show = true;
    }
};

using NoWindowDeathTest = NoWindow;

// The lambdas capture nothing, so they convert to plain function pointers; the name only labels a
// failure.
const struct {
    const char* name;
    void (*call)();
} calls_needing_a_window[] = {
    {"setcolor", [] { setcolor(RED); }},    {"getcolor", [] { getcolor(); }},
    {"getmaxx", [] { getmaxx(); }},         {"getmaxy", [] { getmaxy(); }},
    {"line", [] { line(0, 0, 10, 10); }},   {"getpixel", [] { getpixel(0, 0); }},
    {"swapbuffers", [] { swapbuffers(); }},
};

// The anchors make this the whole of the child's stderr, so a second message or a stray line fails
// the match.
constexpr const char* no_window_on_stderr =
    "^Drawing operation was attempted when there was no current window\\.\n$";

TEST_F(NoWindowDeathTest, EveryDrawingCallEndsTheProcessWithStatusZero)
{
    // The message goes to a box, so nothing reaches stderr.
    for (const auto& c : calls_needing_a_window) {
        SCOPED_TRACE(c.name);
        // A call that works as expected never returns, so each entry gets a child of its own and
        // the loop carries on in the parent. A call that did return would fail the expectation.
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(0), "^$");
    }
}

TEST_F(NoWindowDeathTest, WithoutABoxTheMessageGoesToStderr)
{
    // Set before EXPECT_EXIT, so the child already has it when the statement runs.
    window_double().boxes_can_show = false;
    for (const auto& c : calls_needing_a_window) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(0), no_window_on_stderr);
    }
}

TEST_F(NoWindowDeathTest, ARefusedWindowLeavesNoCurrentWindow)
{
    window_double().boxes_can_show = false;
    EXPECT_EXIT(
        {
            initwindow(0, 100);
            getmaxx();
        },
        testing::ExitedWithCode(0),
        "^Cannot open a window of 0 x 100 pixels: each side must be 1 to 16384\\.\n"
        "Drawing operation was attempted when there was no current window\\.\n$");
    window_double().fail_open = true;
    window_double().open_error = "the window system refused";
    EXPECT_EXIT(
        {
            initwindow(100, 100);
            setcolor(RED);
        },
        testing::ExitedWithCode(0),
        "^the window system refused\n"
        "Drawing operation was attempted when there was no current window\\.\n$");
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory for the picture runs out (ulimit -v): the step is named, and the limit as the process's,
// never the size, which is one the layer takes. (The sanitizers' allocators end the process
// where memory runs out, so they are left out.)
// Leaves the process room for what it maps already and 64 MiB more, well short of the 256 MiB the
// largest picture takes; ends it with status 3 where the limit cannot be set.
void limit_memory_to_little_more_than_mapped()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const auto limit = static_cast<rlim_t>(
        pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + (64ull << 20));
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) {
        std::_Exit(3);
    }
}

TEST_F(NoWindowDeathTest, APictureWithoutMemorySaysTheProcesssLimitWasReached)
{
    if (!test_support::memory_limits_take_effect()) {
        GTEST_SKIP() << "memory limits the process sets take no effect here (qemu-user)";
    }
    window_double().boxes_can_show = false;
    EXPECT_EXIT(
        {
            limit_memory_to_little_more_than_mapped();
            initwindow(16384, 16384);
            getmaxx();
        },
        testing::ExitedWithCode(0),
        "^The window's picture could not be made: the process has reached a limit \\(Cannot "
        "allocate memory\\)\\.\n"
        "Drawing operation was attempted when there was no current window\\.\n$");
}
#endif

#if !defined(_WIN32)
// Where the lines cannot be written (standard error closed, a pipe whose reader has gone, a full
// device), they are lost, but the run still ends as promised: status 0, not a signal.
struct BrokenStderr {
    const char* name;
    void (*break_it)();
};

// Found by gtest through the parameter's namespace; without it a failure would print the struct as
// raw bytes.
void PrintTo(const BrokenStderr& broken, std::ostream* out)
{
    *out << broken.name;
}

class NoWindowBrokenStderrDeathTest : public NoWindow,
                                      public testing::WithParamInterface<BrokenStderr> {};

TEST_P(NoWindowBrokenStderrDeathTest, TheRunStillEndsWithStatusZero)
{
    window_double().boxes_can_show = false;
    // break_it runs inside the statement, so only the child loses its stderr. The empty pattern
    // accepts whatever arrives; the check is the status, and a death by SIGPIPE does not count as
    // an exit with code 0.
    EXPECT_EXIT(
        {
            GetParam().break_it();
            getmaxx();
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(NoWindow, NoWindowBrokenStderrDeathTest,
                         testing::Values(BrokenStderr{"Closed", [] { close(STDERR_FILENO); }},
                                         BrokenStderr{"PipeWithoutReader",
                                                      [] {
                                                          int ends[2];
                                                          if (pipe(ends) == 0) {
                                                              // With the only read end closed, a write to the pipe
                                                              // raises SIGPIPE or fails with EPIPE.
                                                              close(ends[0]);
                                                              dup2(ends[1], STDERR_FILENO);
                                                          }
                                                      }},
                                         BrokenStderr{"FullDevice",
                                                      [] {
                                                          // Writes to this device fail with ENOSPC. Where it
                                                          // does not exist, stderr stays as it was and the
                                                          // test still expects status 0.
                                                          const int full =
                                                              open("/dev/full", O_WRONLY);
                                                          if (full >= 0) {
                                                              dup2(full, STDERR_FILENO);
                                                          }
                                                      }}),
                         [](const testing::TestParamInfo<BrokenStderr>& tested) {
                             // gtest appends this to the test's name, so each must be unique and
                             // free of spaces and punctuation.
                             return tested.param.name;
                         });
#endif

TEST_F(NoWindow, InitwindowRefusesSidesOutsideOneTo16384WithoutAskingTheWindow)
{
    // Most rows pair a bad side with a good one, so that width and height are each shown to be
    // checked: 16385 x 100 fails on width alone, 100 x 16385 on height alone.
    const struct {
        int width, height;
    } sizes[] = {{0, 600},     {800, 0},     {-1, 600},      {800, -5},          {0, 0},
                 {16385, 100}, {100, 16385}, {16385, 16385}, {INT_MIN, INT_MAX}, {INT_MAX, 1}};
    auto& fake = window_double();
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const std::size_t errors = fake.errors_shown.size();
        EXPECT_EQ(initwindow(size.width, size.height), -1);
        EXPECT_TRUE(fake.opened.empty()) << "the window was asked to open";
        // An ASSERT, because back() below needs an entry.
        ASSERT_EQ(fake.errors_shown.size(), errors + 1) << "no error box";
        const std::string& message = fake.errors_shown.back();
        EXPECT_NE(message.find(std::to_string(size.width)), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(size.height)), std::string::npos) << message;
    }
}

TEST_F(NoWindow, InitwindowShowsTheWindowSystemsReasonWhenItCannotOpen)
{
    auto& fake = window_double();
    fake.fail_open = true;
    fake.open_error = "no display at :42";
    const std::size_t opened = fake.opened.size();
    const std::size_t errors = fake.errors_shown.size();
    EXPECT_EQ(initwindow(640, 480, "refused", 3, 4, false, true), -1);
    // The double records the request even though it then fails, so one more entry shows that the
    // window was asked.
    ASSERT_EQ(fake.opened.size(), opened + 1);
    EXPECT_EQ(fake.opened.back().width, 640);
    EXPECT_EQ(fake.opened.back().title, "refused");
    ASSERT_EQ(fake.errors_shown.size(), errors + 1);
    EXPECT_EQ(fake.errors_shown.back(), "no display at :42");
}

TEST_F(NoWindow, WithoutABoxARefusalGoesToStderr)
{
    auto& fake = window_double();
    fake.boxes_can_show = false;
    testing::internal::CaptureStderr();
    const int result = initwindow(-3, 7);
    // Ends the capture before any check runs, so a failing one cannot leave stderr redirected.
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(fake.errors_shown.empty());
    // The double keeps the text even of a box it could not show, so the two can be compared: the
    // same message, plus a newline.
    EXPECT_EQ(written, fake.errors_shown.back() + "\n");
}

}  // namespace
