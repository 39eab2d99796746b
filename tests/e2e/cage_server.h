// cage, the kiosk compositor, as a private desktop for the end-to-end tests, run as
// wlroots_compositor.h tells but on wlroots' X11 backend, in a private Xvfb with no window
// manager: on the headless backend cage hands a client buffer that covers the whole output
// straight to the output, and grim then reads a stale or black frame, so a window that fills the
// screen, as a kiosk's does, could never be seen. cage shows one application at a time over its
// whole output, and ends with the application it runs; here that is a holder that shows nothing
// and stays until the desktop is ended, and the program under test comes as a second client, so
// the test reads its status and its output apart from cage's log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "png_image.h"
#include "wlroots_compositor.h"
#include "x_server.h"

namespace e2e {

class CageServer {
  public:
    // How the application's frame is settled: cage leaves it to the client, or (cage -d) asks
    // for none where the client lets it choose.
    enum class Frames { client_side, none };

    // Starts Xvfb and cage in it, and returns once cage's Wayland socket accepts clients; null
    // with the reason, and what cage printed, in `error`.
    static std::unique_ptr<CageServer> start(Frames frames, std::string& error);

    CageServer(const CageServer&) = delete;
    CageServer& operator=(const CageServer&) = delete;
    // Ends the holder, so cage ends by itself and takes down what it set up (its XWayland
    // sockets in /tmp/.X11-unix among them); stops cage only when it does not.
    ~CageServer();

    // A Wayland client's view of this compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    void connect(Environment& environment) const;

    // What the output shows, read back with grim; null with the reason.
    std::optional<test_support::Image> screenshot(std::string& error) const
    {
        return runtime_.screenshot(wayland_display_, error);
    }

  private:
    CageServer() = default;

    // Declared first, so they go after cage: the X server, then the directory.
    std::unique_ptr<XServer> x_server_;
    WlrootsRuntime runtime_;
    std::string wayland_display_;
    ChildProcess cage_;
};

}  // namespace e2e
