// A private Wayland desktop for the end-to-end tests: weston in a runtime directory of its own
// (mode 0700, as XDG_RUNTIME_DIR must be), so tests never meet the user's compositor or each other.
// Three kinds: weston's X11 backend on an X display of the test's (an XDesktop with no window
// manager), a compositor with a seat (keyboard and pointer come from the X server, so XTest on
// weston's window acts as a person); the headless backend, a compositor with no seat, its output
// at scale 1 or, as a HiDPI screen, at a greater one; and the headless backend with the
// fullscreen shell, a compositor with no desktop windows at all.
// weston-screenshooter reads the output of each back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "png_image.h"

namespace e2e {

class WestonServer {
  public:
    // Starts weston with its X11 backend on the X display `x_display` (start_nested), or with its
    // headless backend (start_headless; with the fullscreen shell instead of the desktop shell,
    // start_without_desktop_windows), its output at `scale` pixels a surface pixel each way, and
    // returns once its socket accepts clients and the desktop shell has drawn its background and
    // panel; null with the reason, and what weston printed, in `error`.
    static std::unique_ptr<WestonServer> start_nested(const std::string& x_display,
                                                      std::string& error, int scale = 1);
    static std::unique_ptr<WestonServer> start_headless(std::string& error, int scale = 1);
    static std::unique_ptr<WestonServer> start_without_desktop_windows(std::string& error);

    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;
    ~WestonServer();

    // A Wayland client's view of this compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    void connect(Environment& environment) const;

    // The size of weston's output in surface pixels: room for the window and weston's panel, and
    // smaller than the X screen, so the X pointer can leave weston's window and enter it again.
    // A headless output at scale s has s times as many pixels each way, and so do its
    // screenshots.
    static constexpr int output_width = 960;
    static constexpr int output_height = 720;

    // What the output shows, cursor included, read back with weston-screenshooter. Null with
    // the reason in `error`.
    std::optional<test_support::Image> screenshot(std::string& error);

    // Kills weston at once with SIGKILL, as when the compositor crashes under its clients.
    void kill_abruptly();

    // weston's own process: what it has logged so far, and whether it still runs.
    ChildProcess& process() { return weston_; }

  private:
    WestonServer() = default;

    // The X display for the X11 backend; empty for the headless one.
    static std::unique_ptr<WestonServer> start(const std::string& x_display, bool fullscreen_shell,
                                               int scale, std::string& error);

    std::string runtime_dir_;
    ChildProcess weston_;
};

}  // namespace e2e
