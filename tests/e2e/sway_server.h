// sway, the tiling Wayland compositor, as a private desktop for the end-to-end tests: headless,
// with no XWayland, run as wlroots_compositor.h tells. The test reads the window tree through
// swaymsg and the output through grim.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "png_image.h"
#include "wlroots_compositor.h"

namespace e2e {

class SwayServer {
  public:
    // Starts sway and returns once its Wayland and IPC sockets accept clients; null with the
    // reason, and what sway printed, in `error`.
    static std::unique_ptr<SwayServer> start(std::string& error);

    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;
    ~SwayServer();

    // A Wayland client's view of this compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    void connect(Environment& environment) const;

    // Runs swaymsg with `arguments` and returns what it printed; null with the reason.
    std::optional<std::string> message(const std::vector<std::string>& arguments,
                                       std::string& error) const;

    // What the output shows, read back with grim; null with the reason.
    std::optional<test_support::Image> screenshot(std::string& error) const;

    // What sway has logged so far.
    std::string log() const { return sway_.err(); }

  private:
    SwayServer() = default;

    // Declared first, so the directory goes after sway.
    WlrootsRuntime runtime_;
    std::string wayland_display_;
    std::string ipc_socket_;
    ChildProcess sway_;
};

// A window in sway's tree, as `swaymsg -t get_tree` describes it.
struct SwayWindow {
    std::string type;  // "con" when tiled, "floating_con" when floating
    int x = 0, y = 0;  // the window's content on the output, frame excluded
    int width = 0, height = 0;
    long pid = 0;  // the client's process
    // The frame: sway's own ("normal" with a title bar, "pixel" a border alone), "csd" where the
    // client draws its own, "none".
    std::string border;
};

// The first window titled `title` in the JSON tree `tree`; null when there is none.
std::optional<SwayWindow> find_sway_window(const std::string& tree, const std::string& title);

// The first window of the process `pid` in the JSON tree `tree`; null when there is none.
std::optional<SwayWindow> find_sway_window_of(const std::string& tree, long pid);

}  // namespace e2e
