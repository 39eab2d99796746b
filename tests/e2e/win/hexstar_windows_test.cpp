// The Windows hexstar.exe, end to end, under Wine on a private Xvfb with openbox. Wine shows each
// Windows window as an ordinary X window, so the test finds it, closes it and reads its pixels
// back through X as the Linux tests do; what only Windows knows (the outer rectangle, the window
// style, the text in a message box) comes from win_inspect.exe, run in the same Wine prefix.
//
// This program runs on Linux and is told where the Windows programs are, and how the Windows
// build runs them:
//   HEXSTAR_EXE                hexstar.exe
//   HEXSTAR_WIN_INSPECT        win_inspect.exe
//   HEXSTAR_WIN_PROBE          class_taken_probe.exe
//   HEXSTAR_WIN_THREAD_PROBE   thread_failure_probe.exe
//   HEXSTAR_WIN_DRAWING_PROBE  drawing_probe.exe
//   HEXSTAR_WIN_CONSOLE_PROBE  console_probe.exe
//   HEXSTAR_WINE_RUN           cmake/wine-run, which knows Wine's loader and environment
//
// Most tests run on a prefix whose windows openbox manages, as a Linux user's Wine shows them.
// What depends on Windows' own frames and menus (the system menu, the modal move loop, the
// caption held with the mouse) runs on a second prefix in Wine's virtual-desktop mode: there Wine
// draws the frames itself and runs DefWindowProc's loops as Windows does, inside one X window.
//
// Where Wine differs from Windows, and what the tests rely on:
// - One Wine prefix of each kind serves the whole test program: setting one up takes about ten
//   seconds. It is set up, and its server started, before the first test that uses it, so no run
//   pays for either.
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
// - Wine's description of an error code can be shorter than Windows' ("Not enough memory." for
//   ERROR_NOT_ENOUGH_MEMORY): the boxes are compared with the description win_inspect gets from
//   the same prefix, never with Windows' wording.
// - In virtual-desktop mode a Windows window is an X child window of Wine's desktop window, which
//   openbox manages; the test finds the desktop window and works in its coordinates, which are
//   Windows' screen coordinates.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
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
// ERROR_NOT_ENOUGH_MEMORY: what CreateThread reports when the system has no memory for a thread.
constexpr int not_enough_memory = 8;
// One look from the Windows side: starting win_inspect and its own ten-second search.
constexpr auto inspect_bound = 30s;
// The virtual desktop's name and size in the prefix's registry, and how the title Wine gives its
// window begins: Wine 8 ends it in "desktop", Wine 10 in "Desktop". Wine 10 also sizes the
// desktop as it sees fit, so the tests take every position from the Windows side.
constexpr const char* virtual_desktop_name = "hexstar";
constexpr const char* virtual_desktop_size = "1024x768";
constexpr const char* virtual_desktop_title = "hexstar - Wine ";
// The scaled tests' desktop: the window at 200 % (1600 x 1200 and its frame) fits in it.
constexpr const char* scaled_desktop_size = "1920x1440";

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
        std::unique_ptr<WineDesktop> desktop(new WineDesktop);
        if (!desktop->set_up(error)) {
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

    // The major version of the Wine the prefix runs (8 in "wine-8.0 (Debian ...)"); 0 when
    // Wine does not say.
    int wine_major_version() const
    {
        ChildProcess version;
        std::string error;
        if (!run_to_end(version, {required_path("HEXSTAR_WINE_RUN"), "--version"}, inspect_bound,
                        error) ||
            version.out().rfind("wine-", 0) != 0) {
            return 0;
        }
        return std::atoi(version.out().c_str() + 5);
    }

  protected:
    WineDesktop() = default;

    // Starts the X desktop and sets up the prefix with its server; false with the reason.
    bool set_up(std::string& error, const XServer::Setup& screen = {})
    {
        for (const char* name :
             {"HEXSTAR_EXE", "HEXSTAR_WIN_INSPECT", "HEXSTAR_WIN_PROBE", "HEXSTAR_WIN_THREAD_PROBE",
              "HEXSTAR_WIN_DRAWING_PROBE", "HEXSTAR_WIN_CONSOLE_PROBE", "HEXSTAR_WINE_RUN"}) {
            if (required_path(name).empty()) {
                error = std::string(name) + " is not set (see the top of this file)";
                return false;
            }
        }
        x_desktop_ = XDesktop::start(error, screen);
        if (!x_desktop_) {
            return false;
        }
        const char* tmpdir = std::getenv("TMPDIR");
        std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                              "/hexstar-wine-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot create a directory for the Wine prefix: " + pattern;
            return false;
        }
        // The prefix in a directory of its own, beside the lock wine-run keeps next to it.
        directory_ = pattern;
        ChildProcess start;
        if (!run_to_end(start, {required_path("HEXSTAR_WINE_RUN"), "--start"}, prefix_bound,
                        error)) {
            error = "wine-run --start: " + error;
            return false;
        }
        return true;
    }

    // Sets the prefix's registry with the Windows tool reg, as a user would; false with the
    // reason.
    bool set_registry(const std::vector<std::vector<std::string>>& additions,
                      std::string& error) const
    {
        for (const auto& addition : additions) {
            std::vector<std::string> argv = {required_path("HEXSTAR_WINE_RUN"), "reg", "add"};
            argv.insert(argv.end(), addition.begin(), addition.end());
            argv.push_back("/f");
            ChildProcess reg;
            if (!run_to_end(reg, argv, inspect_bound, error)) {
                error = "wine reg add: " + error;
                return false;
            }
        }
        return true;
    }

    // Every program of the prefix in virtual-desktop mode, on a desktop of `size` pixels: the
    // desktop a program opens is the one the registry names, with the size given for that name.
    bool use_virtual_desktop(const char* size, std::string& error) const
    {
        return set_registry(
            {{"HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", virtual_desktop_name},
             {"HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", virtual_desktop_name, "/d", size}},
            error);
    }

  private:
    std::unique_ptr<XDesktop> x_desktop_;
    std::string directory_;
};

// A Wine prefix in virtual-desktop mode: every Windows program of the prefix runs in one X window,
// Wine's desktop, inside which Wine draws frames and menus and runs the system's loops itself.
class WineVirtualDesktop : public WineDesktop {
  public:
    // Null with the reason in `error`.
    static std::unique_ptr<WineVirtualDesktop> start(std::string& error)
    {
        std::unique_ptr<WineVirtualDesktop> desktop(new WineVirtualDesktop);
        if (!desktop->set_up(error)) {
            return nullptr;
        }
        if (!desktop->use_virtual_desktop(virtual_desktop_size, error)) {
            return nullptr;
        }
        return desktop;
    }

  private:
    WineVirtualDesktop() = default;
};

// A Wine prefix in virtual-desktop mode on a screen with room for the window at twice its size,
// at the display scale a test sets. There Wine 10 treats a program's DPI as Windows does: a
// program aware of it is told the desktop's DPI and sizes itself, any other is stretched.
class WineScaledDesktop : public WineDesktop {
  public:
    // Null with the reason in `error`.
    static std::unique_ptr<WineScaledDesktop> start(std::string& error)
    {
        std::unique_ptr<WineScaledDesktop> desktop(new WineScaledDesktop);
        if (!desktop->set_up(error, XServer::Setup{.width = 2048, .height = 1536}) ||
            !desktop->use_virtual_desktop(scaled_desktop_size, error)) {
            return nullptr;
        }
        return desktop;
    }

    // The desktop's DPI from the next program on; false with the reason. Wine reads the user's
    // LogPixels, a REG_DWORD under HKCU\Control Panel\Desktop as on Windows; where the machine's
    // (under HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts) differs,
    // Wine 10 takes the user's. So that no desktop started with the old value lingers, the
    // prefix's Wine processes are ended first.
    bool show_at(int dpi, std::string& error) const
    {
        if (!set_registry({{"HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                            "/d", std::to_string(dpi)}},
                          error)) {
            return false;
        }
        ChildProcess stop;
        if (!run_to_end(stop, {required_path("HEXSTAR_WINE_RUN"), "--stop"}, prefix_bound, error)) {
            error = "wine-run --stop: " + error;
            return false;
        }
        return true;
    }

  private:
    WineScaledDesktop() = default;
};

// One Wine desktop of a kind for all tests of this program that use that kind.
template <class Kind>
class OnWineDesktop : public SharedDesktop<Kind> {
  protected:
    static XClient& x() { return OnWineDesktop::desktop().x(); }

    static void start_windows_program(ChildProcess& process, const char* variable)
    {
        OnWineDesktop::desktop().start_program(process, variable);
    }

    static Inspection inspect(const std::vector<std::string>& arguments)
    {
        return OnWineDesktop::desktop().inspect(arguments);
    }

    static int wine_major_version() { return OnWineDesktop::desktop().wine_major_version(); }

    // Starts the Windows program named by `variable` in the same prefix, with no X display:
    // Wine then has no desktop to put a window or a box on.
    static void start_windows_program_without_display(ChildProcess& process, const char* variable)
    {
        Environment environment = OnWineDesktop::desktop().environment();
        environment.unset("DISPLAY");
        std::string error;
        ASSERT_TRUE(process.start({required_path("HEXSTAR_WINE_RUN"), required_path(variable)},
                                  environment, error))
            << error;
    }

    // The visible window titled `title`, of whichever process Wine shows it for.
    static WindowId wait_for_program_window(ChildProcess& process,
                                            const std::string& title = window_title)
    {
        return wait_for_window(x(), window_titled(title), process);
    }

    // The visible window whose title begins with `title`, of whichever process Wine shows it for.
    static WindowId wait_for_window_titled_from(ChildProcess& process, const std::string& title)
    {
        WindowQuery query = window_titled(title);
        query.title_prefix = true;
        return wait_for_window(x(), query, process);
    }
};

using OnWine = OnWineDesktop<WineDesktop>;
using InWineVirtualDesktop = OnWineDesktop<WineVirtualDesktop>;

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

// No desktop at all (Wine without a display, as a service or a locked-down session has none):
// neither the window nor a box can be shown, so both lines go to standard error, and the run
// ends at once with status 0.
TEST_F(WindowsRun, WithoutADesktopBothLinesGoToStandardError)
{
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_windows_program_without_display(hexstar, "HEXSTAR_EXE"));
    ASSERT_TRUE(hexstar.wait_for_end(run_bound)) << "hexstar " << describe(hexstar);
    EXPECT_TRUE(WIFEXITED(hexstar.wait_status()) && WEXITSTATUS(hexstar.wait_status()) == 0)
        << describe(hexstar);
    std::string err = hexstar.err();
    std::erase(err, '\r');
    // The reason is the system's (Wine says the display driver's DLL failed to start, once its
    // prefix has known a display) or, where it gives no code, the layer's own words.
    const std::string second_line = std::string(no_window_message) + "\n";
    const std::size_t first_end = err.find('\n');
    ASSERT_NE(first_end, std::string::npos) << describe(hexstar);
    EXPECT_GT(first_end, 0u) << "the reason is empty; " << describe(hexstar);
    // Whatever the system says, the line names the step it failed at first.
    EXPECT_EQ(err.rfind("The window could not be made", 0), 0u)
        << "the reason does not name its step; " << describe(hexstar);
    EXPECT_EQ(err.substr(first_end + 1), second_line) << describe(hexstar);
}

// A window that cannot open, for a reason of the window system's: the class name taken, or the
// window thread refused by the system.
struct CannotOpenCase {
    const char* name;
    const char* probe;  // the variable naming the program
    int error_code;     // the Win32 error the first box must describe
    const char* step;   // what the first box names before the description
};

class WindowsCannotOpen : public OnWine, public testing::WithParamInterface<CannotOpenCase> {};

TEST_P(WindowsCannotOpen, TwoErrorBoxesInOrderThenTheRunEndsWithStatusZero)
{
    const int code = GetParam().error_code;
    const Inspection expected_reason = inspect({"describe", std::to_string(code)});
    ASSERT_TRUE(expected_reason.ran) << "no description of error " << code;
    ASSERT_FALSE(expected_reason.out.empty());
    // The step, then the system's description, with the full stop the layer ends its lines with.
    std::string description = expected_reason.out;
    while (!description.empty() && (description.back() == '.' || description.back() == ' ')) {
        description.pop_back();
    }
    const std::string expected = std::string(GetParam().step) + ": " + description + ".";

    ChildProcess probe;
    ASSERT_NO_FATAL_FAILURE(start_windows_program(probe, GetParam().probe));
    bool saw_program_window = false;

    const WindowId first = wait_for_error_box(x(), probe, appear_bound, saw_program_window);
    ASSERT_NE(first, 0u) << "no \"Error\" box appeared; probe " << describe(probe);
    const Inspection first_text = inspect({"box"});
    ASSERT_TRUE(first_text.ran) << "win_inspect found no box";
    EXPECT_EQ(first_text.out, expected)
        << "the first box should name the step and give the system's description of error " << code;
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

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsCannotOpen,
    testing::Values(CannotOpenCase{"ClassNameTaken", "HEXSTAR_WIN_PROBE", class_already_exists,
                                   "The window could not be made"},
                    CannotOpenCase{"WindowThreadRefused", "HEXSTAR_WIN_THREAD_PROBE",
                                   not_enough_memory, "The window's thread could not be started"}),
    [](const testing::TestParamInfo<CannotOpenCase>& tested) {
        return std::string(tested.param.name);
    });

// What a person can do to the console Windows opens for hexstar when it is started by a
// double-click: type Ctrl+C in it, or close it. Either ends the run at once, by the system's own
// default handling (the layer installs no handler of its own), with the status the system gives:
// STATUS_CONTROL_C_EXIT (0xC000013A, -1073741510 in %ERRORLEVEL%) for Ctrl+C under Wine 10 as
// on Windows, 0 under Wine 8; 0 for a closed console under both Wines.
struct ConsoleCase {
    const char* name;
    const char* action;  // console_probe's
    int status_wine8;
    int status_wine10;
};

void PrintTo(const ConsoleCase& tested, std::ostream* out)
{
    *out << tested.name;
}

class WindowsConsole : public OnWine, public testing::WithParamInterface<ConsoleCase> {};

TEST_P(WindowsConsole, EndsTheRunAtOnceWithTheSystemsStatus)
{
    ChildProcess probe;
    std::string error;
    ASSERT_TRUE(desktop().run_to_end(
        probe,
        {required_path("HEXSTAR_WINE_RUN"), required_path("HEXSTAR_WIN_CONSOLE_PROBE"),
         GetParam().action, required_path("HEXSTAR_EXE")},
        run_bound, error))
        << error;
    std::string report = probe.out();
    std::erase(report, '\r');
    const std::optional<std::string> status = field(report, "status");
    const std::optional<std::string> ended_after = field(report, "ended_after_ms");
    ASSERT_TRUE(status && ended_after) << report;
    const int expected =
        wine_major_version() >= 10 ? GetParam().status_wine10 : GetParam().status_wine8;
    EXPECT_EQ(*status, std::to_string(expected)) << report;
    EXPECT_LT(std::atof(ended_after->c_str()) / 1000, seconds(prompt_bound))
        << "the run did not end at once: " << report;
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsConsole,
                         testing::Values(ConsoleCase{"CtrlC", "ctrl-c", 0, -1073741510},
                                         ConsoleCase{"ConsoleClosed", "close", 0, 0}),
                         [](const testing::TestParamInfo<ConsoleCase>& tested) {
                             return std::string(tested.param.name);
                         });

// The program's window as Windows places it in the virtual desktop, whose coordinates are the
// desktop window's own.
struct PlacedWindow {
    Rect outer;
    Rect client;
};

std::optional<PlacedWindow> placed_window(const std::string& report)
{
    const std::optional<std::string> outer = field(report, "outer");
    const std::optional<std::string> client = field(report, "client");
    const std::optional<std::string> origin = field(report, "origin");
    if (!outer || !client || !origin) {
        return std::nullopt;
    }
    PlacedWindow placed;
    int right = 0;
    int bottom = 0;
    std::istringstream(*outer) >> placed.outer.x >> placed.outer.y >> right >> bottom;
    placed.outer.width = right - placed.outer.x;
    placed.outer.height = bottom - placed.outer.y;
    std::istringstream(*client) >> placed.client.width >> placed.client.height;
    std::istringstream(*origin) >> placed.client.x >> placed.client.y;
    return placed;
}

// The middle of the caption: between the frame's top and the client area, clear of the system
// menu's icon at the left and the buttons at the right.
std::pair<int, int> caption_middle(const PlacedWindow& placed)
{
    return {placed.outer.x + placed.outer.width / 2, (placed.outer.y + placed.client.y) / 2};
}

test_support::Image crop(const test_support::Image& image, const Rect& area)
{
    test_support::Image part = test_support::make_image(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        const std::uint8_t* row = image.at(area.x, area.y + y);
        std::copy(row, row + 3 * area.width, part.at(0, y));
    }
    return part;
}

// The first mouse button held down until the holder goes, whatever the test's outcome, so every
// test leaves the desktop as it found it.
class HeldButton {
  public:
    HeldButton(XClient& x, WindowId window, int at_x, int at_y) : x_(x)
    {
        x_.press_button(window, at_x, at_y);
    }
    HeldButton(const HeldButton&) = delete;
    HeldButton& operator=(const HeldButton&) = delete;
    ~HeldButton() { x_.release_button(); }

  private:
    XClient& x_;
};

// The system's modal loops, as a person starts them: the system menu opened (Alt+Space), Move
// chosen in it (the keyboard move), and the caption held with the mouse.
enum class ModalLoop { system_menu, keyboard_move, caption_held };

const char* name_of(ModalLoop loop)
{
    switch (loop) {
        case ModalLoop::system_menu:
            return "SystemMenuOpen";
        case ModalLoop::keyboard_move:
            return "KeyboardMove";
        case ModalLoop::caption_held:
            return "CaptionHeld";
    }
    return "";
}

void PrintTo(ModalLoop loop, std::ostream* out)
{
    *out << name_of(loop);
}

// A program on the layer in the virtual desktop, and where Windows shows its window.
class InModalLoop : public InWineVirtualDesktop {
  protected:
    // Starts the drawing probe and finds its window and the desktop it is shown in.
    void start_probe()
    {
        ASSERT_NO_FATAL_FAILURE(start_windows_program(probe_, "HEXSTAR_WIN_DRAWING_PROBE"));
        desktop_window_ = wait_for_window_titled_from(probe_, virtual_desktop_title);
        ASSERT_NE(desktop_window_, 0u) << "no window titled \"" << virtual_desktop_title
                                       << "...\" appeared; probe " << describe(probe_);
        const Inspection seen = inspect({"window", window_title});
        ASSERT_TRUE(seen.ran) << "win_inspect found no \"" << window_title << "\" window; probe "
                              << describe(probe_);
        placed_ = placed_window(seen.out);
        ASSERT_TRUE(placed_) << seen.out;
    }

    // Starts the loop; a held caption stays held until `held` goes.
    void enter(ModalLoop loop, std::optional<HeldButton>& held)
    {
        switch (loop) {
            case ModalLoop::system_menu:
                ASSERT_TRUE(inspect({"menu", window_title}).ran) << "could not post SC_KEYMENU";
                break;
            case ModalLoop::keyboard_move:
                // Move chosen from the system menu by its key, as a person does.
                ASSERT_TRUE(inspect({"menu", window_title}).ran) << "could not post SC_KEYMENU";
                ASSERT_EQ(inspect({"loop", window_title, "menu"}).out, "menu");
                ASSERT_TRUE(x().press_keys({"m"})) << "no keycode for M";
                break;
            case ModalLoop::caption_held: {
                const auto [at_x, at_y] = caption_middle(*placed_);
                held.emplace(x(), desktop_window_, at_x, at_y);
                break;
            }
        }
        // The request must find the loop running, or the test would show nothing.
        const Inspection running =
            inspect({"loop", window_title, loop == ModalLoop::system_menu ? "menu" : "move"});
        ASSERT_TRUE(running.ran) << "the window's thread entered no modal loop; probe "
                                 << describe(probe_);
        ASSERT_EQ(running.out, loop == ModalLoop::system_menu ? "menu" : "move");
    }

    // The window's client area as the screen shows it; null with the reason in `error`.
    std::optional<test_support::Image> picture(std::string& error)
    {
        const std::optional<test_support::Image> screen = x().capture(desktop_window_, error);
        if (!screen) {
            return std::nullopt;
        }
        return crop(*screen, placed_->client);
    }

    ChildProcess probe_;
    WindowId desktop_window_ = 0;
    std::optional<PlacedWindow> placed_;
};

class WindowsModalLoops : public InModalLoop, public testing::WithParamInterface<ModalLoop> {};

// The program draws on meanwhile, and holds its window open for a minute: a request acted on
// only when the loop ends would wait for as long as the test keeps the loop running.
TEST_P(WindowsModalLoops, ACloseRequestFromAnotherProgramEndsTheRunAtOnce)
{
    // Wine 10's virtual desktop starts no keyboard move, neither from the system menu nor for a
    // posted SC_MOVE: the thread never reports the loop. The move loop itself is the held
    // caption's, which runs there as on Windows.
    if (GetParam() == ModalLoop::keyboard_move && wine_major_version() >= 10) {
        GTEST_SKIP() << "Wine " << wine_major_version()
                     << " starts no keyboard move in its virtual desktop";
    }
    ASSERT_NO_FATAL_FAILURE(start_probe());
    std::optional<HeldButton> held;
    ASSERT_NO_FATAL_FAILURE(enter(GetParam(), held));

    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(inspect({"close", window_title}).ran) << "win_inspect could not post WM_CLOSE";
    expect_closed_promptly(probe_, requested);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsModalLoops,
                         testing::Values(ModalLoop::system_menu, ModalLoop::keyboard_move,
                                         ModalLoop::caption_held),
                         [](const testing::TestParamInfo<ModalLoop>& loop) {
                             return std::string(name_of(loop.param));
                         });

class WindowsCaptionHeld : public InModalLoop {};

TEST_F(WindowsCaptionHeld, ThePictureKeepsChangingWhileTheCaptionIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(start_probe());
    std::optional<HeldButton> held;
    ASSERT_NO_FATAL_FAILURE(enter(ModalLoop::caption_held, held));

    std::string error;
    const std::optional<test_support::Image> first = picture(error);
    ASSERT_TRUE(first) << error;
    std::optional<test_support::Image> later;
    const bool changed = poll_until(Clock::now() + wm_bound, [&] {
        later = picture(error);
        return later && !same_pixels(*first, *later);
    });
    EXPECT_TRUE(changed) << "the picture stood still while the caption was held"
                         << (later ? "" : ": " + error);
    // Still held, the loop still running: what changed, changed inside it.
    const Inspection running = inspect({"loop", window_title});
    EXPECT_EQ(running.out, "move") << "the move loop ended while the caption was held";

    held.reset();
    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(inspect({"close", window_title}).ran) << "win_inspect could not post WM_CLOSE";
    expect_closed_promptly(probe_, requested);
}

// The display scales Windows offers, as LogPixels gives them.
struct DpiCase {
    const char* name;
    int dpi;
};

void PrintTo(const DpiCase& scale, std::ostream* out)
{
    *out << scale.name;
}

// The golden picture at width x height, each pixel the golden one its centre lies in: nearest
// neighbour, as the window must show it.
test_support::Image scaled_golden(int width, int height)
{
    const test_support::Image& picture = golden();
    test_support::Image scaled = test_support::make_image(width, height);
    for (int y = 0; y < height; ++y) {
        const int from_y =
            static_cast<int>((2 * std::int64_t{y} + 1) * picture.height / (2 * height));
        for (int x = 0; x < width; ++x) {
            const int from_x =
                static_cast<int>((2 * std::int64_t{x} + 1) * picture.width / (2 * width));
            std::copy_n(picture.at(from_x, from_y), 3, scaled.at(x, y));
        }
    }
    return scaled;
}

class WindowsAtDisplayScale : public OnWineDesktop<WineScaledDesktop>,
                              public testing::WithParamInterface<DpiCase> {};

// The client area is the picture at the scale, to the pixel, with every screen pixel one of the
// picture's (exact blocks at 200 %, never a blend); the outer corner stays at (0, 0).
TEST_P(WindowsAtDisplayScale, TheClientAreaIsThePictureScaledByNearestNeighbourAtTheCorner)
{
    const int dpi = GetParam().dpi;
    std::string error;
    ASSERT_TRUE(desktop().show_at(dpi, error)) << error;
    // Told by a program of the tests' own, which asks to be aware of DPI at run time: whether
    // this Wine gives any program the desktop's DPI. Wine 8 gives it every program, aware or not,
    // and never stretches one; Wine 10 gives it a program aware of it, as Windows does.
    const Inspection system_dpi = inspect({"dpi"});
    ASSERT_TRUE(system_dpi.ran) << system_dpi.out;
    if (system_dpi.out != std::to_string(dpi)) {
        GTEST_SKIP() << "this Wine ignores the display scale: with LogPixels " << dpi
                     << " it tells a program aware of DPI " << system_dpi.out;
    }
    ChildProcess hexstar;
    ASSERT_NO_FATAL_FAILURE(start_windows_program(hexstar, "HEXSTAR_EXE"));
    const WindowId desktop_window = wait_for_window_titled_from(hexstar, virtual_desktop_title);
    ASSERT_NE(desktop_window, 0u) << "no window titled \"" << virtual_desktop_title
                                  << "...\" appeared; hexstar " << describe(hexstar);
    const Inspection seen = inspect({"window", window_title});
    ASSERT_TRUE(seen.ran) << "win_inspect found no window; hexstar " << describe(hexstar);
    const std::optional<PlacedWindow> placed = placed_window(seen.out);
    ASSERT_TRUE(placed) << seen.out;
    // The program's manifest makes it aware of each monitor's DPI: its window is at the
    // desktop's.
    EXPECT_EQ(field(seen.out, "dpi"), std::to_string(dpi)) << seen.out;
    // 800 x 600 at the scale, rounded to the nearest (every scale here divides it exactly).
    const int width = (800 * dpi + 48) / 96;
    const int height = (600 * dpi + 48) / 96;
    EXPECT_EQ(placed->client.width, width) << seen.out;
    EXPECT_EQ(placed->client.height, height) << seen.out;
    EXPECT_EQ(placed->outer.x, 0) << seen.out;
    EXPECT_EQ(placed->outer.y, 0) << seen.out;

    const test_support::Image expected = scaled_golden(width, height);
    const Rect shown{placed->client.x, placed->client.y, width, height};
    std::optional<test_support::Image> actual;
    bool beyond = false;  // the client area reaches out of the desktop's window
    const bool drawn = poll_until(
        Clock::now() + drawn_bound,
        [&] {
            if (const std::optional<test_support::Image> screen =
                    x().capture(desktop_window, error)) {
                beyond = shown.x < 0 || shown.y < 0 || shown.x + shown.width > screen->width ||
                         shown.y + shown.height > screen->height;
                if (beyond) {
                    return true;
                }
                actual = crop(*screen, shown);
                return same_pixels(*actual, expected);
            }
            return hexstar.ended();
        },
        50ms);
    EXPECT_FALSE(beyond) << "the client area lies partly outside Wine's desktop: " << seen.out;
    if (!drawn) {
        ADD_FAILURE() << (actual ? test_support::compare_images(expected, *actual,
                                                                test_support::output_dir() +
                                                                    "/win_e2e_scaled_" +
                                                                    GetParam().name)
                                 : "no picture could be read: " + error)
                      << "; hexstar " << describe(hexstar);
    }

    const Clock::time_point requested = Clock::now();
    ASSERT_TRUE(inspect({"close", window_title}).ran) << "win_inspect could not post WM_CLOSE";
    expect_closed_promptly(hexstar, requested);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsAtDisplayScale,
                         testing::Values(DpiCase{"Percent100", 96}, DpiCase{"Percent125", 120},
                                         DpiCase{"Percent150", 144}, DpiCase{"Percent175", 168},
                                         DpiCase{"Percent200", 192}),
                         [](const testing::TestParamInfo<DpiCase>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace e2e
