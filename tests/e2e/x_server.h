// A private desktop for the end-to-end tests: Xvfb on a display number it picks itself (so tests
// never meet another server or each other), a 1024 x 768 screen of depth 24, and openbox managing
// windows on it with our own configuration rather than whatever the user has set up (or, for a
// nested compositor that is the only client, no window manager).
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace e2e {

class XServer {
  public:
    enum class WindowManager { openbox, none };

    // Starts Xvfb, then openbox, and returns once openbox manages windows; null with the reason
    // (and what the servers printed) in `error`.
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

    std::string display_name_;
    ChildProcess xvfb_;
    ChildProcess openbox_;
};

}  // namespace e2e
