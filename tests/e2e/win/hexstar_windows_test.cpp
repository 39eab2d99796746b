// The Windows hexstar.exe, end to end, under Wine on a private Xvfb with openbox. Wine shows each
// Windows window as an ordinary X window, so the test finds it, closes it and reads its pixels
// back through X as the Linux tests do; what only Windows knows (the outer rectangle, the window
// style, the text in a message box) comes from win_inspect.exe, run in the same Wine prefix.
//
// This program runs on Linux and is told where the Windows programs are, and how the Windows
// build runs them:
//   HEXSTAR_EXE         hexstar.exe
//   HEXSTAR_WIN_INSPECT win_inspect.exe
//   HEXSTAR_WIN_PROBE   class_taken_probe.exe
//   HEXSTAR_WINE_RUN    cmake/wine-run, which knows Wine's loader and environment
//
// Where Wine differs from Windows, and what the tests rely on:
// - One Wine prefix serves the whole test program: setting one up takes about ten seconds. It is
//   set up, and its server started, before the first test, so no run pays for either.
// - A managed Wine window's frame is drawn by the X window manager, not by Wine: the X window is
//   the client area only, and Wine reckons the outer rectangle from its own frame metrics. The
//   outer corner is therefore read from the Windows side (GetWindowRect), where the program put it.
// - openbox binds Alt+F4 itself and sends the window WM_DELETE_WINDOW, which Wine turns into
//   WM_SYSCOMMAND SC_CLOSE and so WM_CLOSE; on Windows the key reaches DefWindowProc instead.
// - Wine's message box is a dialog whose text control has another id than on Windows: the text
//   is read from whichever static control of the box holds text.
// - Wine restores an exposed or restored window from its own copy of the window's pixels,
//   without WM_PAINT: the repaint tests see the picture come back, not WM_PAINT at work.
// - Wine 8's FlushProcessWriteBuffers does nothing; the layer detects Wine and fences instead.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "desktop.h"
#include "e2e_checks.h"
#include "x_client.h"

namespace e2e {
namespace {

// ERROR_CLASS_ALREADY_EXISTS: what RegisterClassExW reports when the class is taken.
constexpr int class_already_exists = 1410;
// Setting up a Wine prefix, which Wine does on its own in about ten seconds.
constexpr auto prefix_bound = 180s;
// One look from the Windows side: starting win_inspect and its own ten-second search.
constexpr auto inspect_bound = 30s;

std::string required_path(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct Inspection {
    bool ran = false;
    std::string out;
};

// Xvfb with openbox, and a Wine prefix of the tests' own with its server, on which Windows
// programs run through cmake/wine-run.
class WineDesktop {
  public:
    // Null with the reason in `error`.
    static std::unique_ptr<WineDesktop> start(std::string& error)
    {
        for (const char* name :
             {"HEXSTAR_EXE", "HEXSTAR_WIN_INSPECT", "HEXSTAR_WIN_PROBE", "HEXSTAR_WINE_RUN"}) {
            if (required_path(name).empty()) {
                error = std::string(name) + " is not set (see the top of this file)";
                return nullptr;
            }
        }
        std::unique_ptr<WineDesktop> desktop(new WineDesktop);
        desktop->x_desktop_ = XDesktop::start(error);
        if (!desktop->x_desktop_) {
            return nullptr;
        }
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                              "/hexstar-wine-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot create a directory for the Wine prefix: " + pattern;
            return nullptr;
        }
        // The prefix in a directory of its own, beside the lock wine-run keeps next to it.
        desktop->directory_ = pattern;
        ChildProcess start;
        if (!desktop->run_to_end(start, {required_path("HEXSTAR_WINE_RUN"), "--start"},
                                 prefix_bound, error)) {
            error = "wine-run --start: " + error;
            return nullptr;
        }
        return desktop;
    }

    WineDesktop(const WineDesktop&) = delete;
    WineDesktop& operator=(const WineDesktop&) = delete;

    // Ends every Wine process of the prefix before the X server goes.
    ~WineDesktop()
    {
        if (!directory_.empty()) {
            ChildProcess stop;
            std::string error;
            run_to_end(stop, {required_path("HEXSTAR_WINE_RUN"), "--stop"}, prefix_bound, error);
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }

    XClient& x() { return x_desktop_->x(); }

    // The environment a desktop gives a Windows program on our display, in our prefix.
    Environment environment() const
    {
        Environment environment = Environment::inherited();
        environment.unset("WAYLAND_DISPLAY");
        environment.set("DISPLAY", x_desktop_->display_name());
        environment.set("HEXSTAR_WINEPREFIX", directory_ + "/prefix");
        return environment;
    }

    // Runs a Windows program of the build (or a command of wine-run's) to its end, which must
    // come with status 0 within `bound`; false with the reason in `error`.
    bool run_to_end(ChildProcess& process, const std::vector<std::string>& argv,
                    Clock::duration bound, std::string& error) const
    {
        if (!process.start(argv, environment(), error)) {
            return false;
        }
        if (!process.wait_for_end(bound)) {
            error = "did not end within " + std::to_string(seconds(bound)) + " s";
            return false;
        }
        if (!WIFEXITED(process.wait_status()) || WEXITSTATUS(process.wait_status()) != 0) {
            error = describe(process);
            return false;
        }
        return true;
    }

    // Starts the Windows program named by `variable` under Wine.
    void start_program(ChildProcess& process, const char* variable) const
    {
        std::string error;
        ASSERT_TRUE(process.start({required_path("HEXSTAR_WINE_RUN"), required_path(variable)},
                                  environment(), error))
            << error;
    }

    // What win_inspect.exe prints for these arguments; ran is false when it found nothing.
    Inspection inspect(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv = {required_path("HEXSTAR_WINE_RUN"),
                                         required_path("HEXSTAR_WIN_INSPECT")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess inspector;
        std::string error;
        Inspection result;
        result.ran = run_to_end(inspector, argv, inspect_bound, error);
        result.out = inspector.out();
        // Windows programs end their lines with CR LF; only the text matters here.
        std::erase(result.out, '\r');
        while (!result.out.empty() && result.out.back() == '\n') {
            result.out.pop_back();
        }
        return result;
    }

  private:
    WineDesktop() = default;

    std::unique_ptr<XDesktop> x_desktop_;
    std::string directory_;
};

// One Wine desktop for all tests of this program.
class OnWine : public SharedDesktop<WineDesktop> {
  protected:
    static XClient& x() { return desktop().x(); }

    static void start_windows_program(ChildProcess& process, const char* variable)
    {
        desktop().start_program(process, variable);
    }

    static Inspection inspect(const std::vector<std::string>& arguments)
    {
        return desktop().inspect(arguments);
    }

    // The visible window titled "Windows BGI", of whichever process Wine shows it for.
    static WindowId wait_for_program_window(ChildProcess& process)
    {
        return wait_for_window(x(), window_titled(window_title), process);
    }
};

// The lines of win_inspect's "window" report, keyed by their first word.
std::optional<std::string> field(const std::string& report, const std::string& key)
{
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + " ", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

class WindowsRun : public OnWine {};

TEST_F(WindowsRun, ShowsTheStarInAFixedWindowAtTheCornerAndEndsQuietlyAfterTheHold)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_windows_program(hexstar, "HEXSTAR_EXE"));
    const WindowId window = wait_for_program_window(hexstar);
    ASSERT_NE(window, 0u) << "no \"Windows BGI\" window appeared; hexstar " << describe(hexstar);

    std::string report;
    EXPECT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound, "win_e2e_normal_run", report))
        << report;

    expect_fixed_size_window(x(), window, 800, 600);

    // As Windows sees it: the outer corner where the program put it, the client area the
    // surface, and the style of a fixed-size window with a minimise box only.
    const Inspection seen = inspect({"window", window_title});
    ASSERT_TRUE(seen.ran) << "win_inspect found no window: " << seen.out;
    const std::optional<std::string> outer = field(seen.out, "outer");
    ASSERT_TRUE(outer) << seen.out;
    EXPECT_EQ(outer->substr(0, outer->find(' ', outer->find(' ') + 1)), "0 0")
        << "GetWindowRect: " << *outer;
    EXPECT_EQ(field(seen.out, "client"), "800 600");
    EXPECT_EQ(field(seen.out, "style"),
              "caption=1 sysmenu=1 minimizebox=1 maximizebox=0 sizebox=0");

    expect_held_then_quiet_end(hexstar, 5.0, 20.0);
}

// The ways a close request reaches the window: the window manager's close and Alt+F4 as a person
// gives them, and WM_CLOSE posted by another Windows program (as a task manager's "close" does).
struct WindowsCloseCase {
    const char* name;
    std::optional<CloseWay> way;  // none: WM_CLOSE from win_inspect
};

class WindowsClosing : public OnWine, public testing::WithParamInterface<WindowsCloseCase> {};

TEST_P(WindowsClosing, DuringTheHoldEndsAtOnceWithStatusZero)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_windows_program(hexstar, "HEXSTAR_EXE"));
    const WindowId window = wait_for_program_window(hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    std::string report;
    ASSERT_TRUE(wait_for_golden(x(), hexstar, window, drawn_bound, "win_e2e_closing", report))
        << report;

    Clock::time_point requested = Clock::now();
    if (GetParam().way) {
        ASSERT_NO_FATAL_FAILURE(request_close(x(), window, *GetParam().way));
        requested = Clock::now();
    } else {
        const Inspection posted = inspect({"close", window_title});
        ASSERT_TRUE(posted.ran) << "win_inspect could not post WM_CLOSE";
    }
    expect_closed_promptly(hexstar, requested);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsClosing,
    testing::Values(WindowsCloseCase{"WindowManagerClose", CloseWay::window_manager},
                    WindowsCloseCase{"AltF4", CloseWay::alt_f4},
                    WindowsCloseCase{"WmCloseFromAnotherProgram", std::nullopt}),
    [](const testing::TestParamInfo<WindowsCloseCase>& tested) {
        return std::string(tested.param.name);
    });

// After the picture has been lost from the screen, the window shows all of it again. On Windows
// that is WM_PAINT's work. Wine keeps its own copy of a window's pixels and restores exposed
// areas from it without WM_PAINT (a WM_PAINT that painted nothing still passes here), so under
// Wine this checks what the user sees, not the layer's WM_PAINT.
class WindowsRepainting : public OnWine, public testing::WithParamInterface<Loss> {};

TEST_P(WindowsRepainting, AfterTheWindowComesBackTheWholePictureIsShown)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_windows_program(hexstar, "HEXSTAR_EXE"));
    const WindowId window = wait_for_program_window(hexstar);
    ASSERT_NE(window, 0u) << "hexstar " << describe(hexstar);
    std::string report;
    ASSERT_TRUE(
        wait_for_golden(x(), hexstar, window, drawn_bound, "win_e2e_repaint_before", report))
        << report;

    ASSERT_NO_FATAL_FAILURE(lose_picture_and_restore(x(), window, GetParam()));
    ASSERT_FALSE(hexstar.ended()) << "the hold ended before the test was done; hexstar "
                                  << describe(hexstar);
    EXPECT_TRUE(wait_for_golden(x(), hexstar, window, 3s,
                                std::string("win_e2e_repaint_") + name_of(GetParam()), report))
        << report;

    x().close(window);
    ASSERT_TRUE(hexstar.wait_for_end(run_bound));
    expect_quiet_success(hexstar);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsRepainting,
                         testing::Values(Loss::minimised, Loss::covered),
                         [](const testing::TestParamInfo<Loss>& loss) {
                             return std::string(name_of(loss.param));
                         });

// Dismisses a box as a person does: focus it and press Return, which its OK button takes.
void dismiss(XClient& x, WindowId box)
{
    x.watch_structure(box);
    x.activate(box);
    ASSERT_TRUE(poll_until(Clock::now() + wm_bound, [&] { return x.active_window() == box; }))
        << "openbox did not focus the box";
    ASSERT_TRUE(x.press_keys({"Return"}));
}

class WindowsCannotOpen : public OnWine {};

TEST_F(WindowsCannotOpen, TwoErrorBoxesInOrderThenTheRunEndsWithStatusZero)
{
    const Inspection expected_reason = inspect({"describe", std::to_string(class_already_exists)});
    ASSERT_TRUE(expected_reason.ran) << "no description of error " << class_already_exists;
    ASSERT_FALSE(expected_reason.out.empty());

    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_windows_program(probe, "HEXSTAR_WIN_PROBE"));
    bool saw_program_window = false;

    const WindowId first = wait_for_error_box(x(), probe, appear_bound, saw_program_window);
    ASSERT_NE(first, 0u) << "no \"Error\" box appeared; probe " << describe(probe);
    const Inspection first_text = inspect({"box"});
    ASSERT_TRUE(first_text.ran) << "win_inspect found no box";
    EXPECT_EQ(first_text.out, expected_reason.out) << "the first box should give the reason";
    ASSERT_NO_FATAL_FAILURE(dismiss(x(), first));
    ASSERT_TRUE(x().wait_destroyed(first, wm_bound)) << "the first box stayed after Return";

    const WindowId second = wait_for_error_box(x(), probe, appear_bound, saw_program_window);
    ASSERT_NE(second, 0u) << "no second \"Error\" box appeared; probe " << describe(probe);
    const Inspection second_text = inspect({"box"});
    ASSERT_TRUE(second_text.ran) << "win_inspect found no second box";
    EXPECT_EQ(second_text.out, no_window_message);
    ASSERT_NO_FATAL_FAILURE(dismiss(x(), second));
    const Clock::time_point dismissed = Clock::now();

    ASSERT_TRUE(probe.wait_for_end(run_bound)) << "the probe did not end after the second box";
    EXPECT_LT(seconds(probe.end_time() - dismissed), seconds(prompt_bound))
        << "did not end soon after the second box: the hold must not run";
    EXPECT_FALSE(saw_program_window) << "a \"Windows BGI\" window appeared";
    // Status 0, and the texts went into the boxes, not to the console.
    expect_quiet_success(probe);
}

}  // namespace
}  // namespace e2e
