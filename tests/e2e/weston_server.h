// A private Wayland desktop for the end-to-end tests: weston in a runtime directory of its own
// (mode 0700, as XDG_RUNTIME_DIR must be), so tests never meet the user's compositor or each other.
// Three kinds: weston's X11 backend in a private Xvfb, a compositor with a seat (keyboard and
// pointer come from the X server, so XTest on weston's window acts as a person); the headless
// backend, a compositor with no seat; and the headless backend with the fullscreen shell, a
// compositor with no desktop windows at all. weston-screenshooter reads the output back.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "png_image.h"
#include "x_server.h"

namespace e2e {

class WestonServer {
  public:
    enum class Backend { x11, headless, headless_fullscreen_shell };

    // Starts weston (and for the X11 backend its Xvfb) and returns once its socket accepts
    // clients; null with the reason, and what weston printed, in `error`.
    static std::unique_ptr<WestonServer> start(Backend backend, std::string& error);

    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;
    ~WestonServer();

    // A Wayland client's view of this compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    void connect(Environment& environment) const;

    // The X display weston's output window is on; empty for the headless backend.
    std::string x_display() const { return x_server_ ? x_server_->display_name() : std::string(); }
    // The size of weston's output: room for the window and weston's panel, and smaller than
    // the X screen, so the X pointer can leave weston's window and enter it again.
    static constexpr int output_width = 960;
    static constexpr int output_height = 720;

    // What the output shows, cursor included, read back with weston-screenshooter. Null with
    // the reason in `error`.
    std::optional<test_support::Image> screenshot(std::string& error);

    // Kills weston at once with SIGKILL, as when the compositor crashes under its clients.
    void kill_abruptly();

    // What weston has logged so far.
    std::string log() const { return weston_.err(); }

  private:
    WestonServer() = default;

    std::unique_ptr<XServer> x_server_;
    std::string runtime_dir_;
    ChildProcess weston_;
};

}  // namespace e2e
