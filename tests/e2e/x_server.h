// A private desktop for the end-to-end tests: Xvfb on a display number it picks itself (so tests
// never meet another server or each other), a 1024 x 768 screen of depth 24 (unless a test asks
// for others), and a window manager of the test's choice: openbox with our own configuration
// rather than whatever the user has set up, none at all (for a nested compositor that is the only
// client), or one that takes the windows over and never maps any.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace e2e {

class XServer {
  public:
    enum class WindowManager {
        openbox,
        none,
        // test_wm never-maps: holds the root's redirect and announces itself as a window manager
        // does, then swallows every request, so no client window is ever mapped.
        never_maps,
    };

    struct Setup {
        // The screen's depth: 16, 24 or 30 give a TrueColor root visual of that depth; 8 gives
        // a screen whose only visuals are of depth 8.
        int depth = 24;
        WindowManager manager = WindowManager::openbox;
        // false: Xvfb without its MIT-SHM extension, as a server on another machine is to a
        // program.
        bool shared_memory = true;
        // Not empty: Xvfb lets in only clients with a cookie of this authority file (-auth).
        std::string auth_file{};
        // Xvfb also listens on TCP, port 6000 + its display number (reached as 127.0.0.1:N).
        bool tcp = false;
        // The screen's size: room for a window scaled up to twice its size where asked.
        int width = 1024;
        int height = 768;
    };

    // Starts Xvfb, then the window manager, and returns once that manages windows; null with
    // the reason (and what the servers printed) in `error`.
    static std::unique_ptr<XServer> start(std::string& error, const Setup& setup);
    static std::unique_ptr<XServer> start(std::string& error,
                                          WindowManager manager = WindowManager::openbox);

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // ":N", for DISPLAY.
    const std::string& display_name() const { return display_name_; }

    // Kills Xvfb at once with SIGKILL, as when the display goes away under a program; every
    // client's connection breaks. Close the test's own connections first.
    void kill_abruptly();

  private:
    XServer() = default;

    bool start_openbox(std::string& error);
    bool start_never_map_wm(std::string& error);

    std::string display_name_;
    ChildProcess xvfb_;
    ChildProcess window_manager_;
};

}  // namespace e2e
