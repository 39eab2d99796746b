// cage, the kiosk compositor, as a private desktop for the end-to-end tests, run as
// wlroots_compositor.h tells: it shows one application at a time over its whole output. cage
// runs an application of its own choosing and ends with it; here that application is a holder
// that shows nothing and stays until the desktop is ended, and the program under test comes as
// a second client, so the test reads its status and its output apart from cage's log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "png_image.h"
#include "wlroots_compositor.h"

namespace e2e {

class CageServer {
  public:
    // How the application's frame is settled: cage leaves it to the client, or (cage -d) asks
    // for none where the client lets it choose.
    enum class Frames { client_side, none };

    // Starts cage and returns once its Wayland socket accepts clients; null with the reason,
    // and what cage printed, in `error`.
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

    // Declared first, so the directory goes after cage.
    WlrootsRuntime runtime_;
    std::string wayland_display_;
    ChildProcess cage_;
};

}  // namespace e2e
