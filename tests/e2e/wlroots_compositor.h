// What the wlroots compositors of the end-to-end tests (sway, cage) have in common: each runs
// headless (unless it says otherwise), rendering with pixman, with no input devices, in a
// runtime directory of its own; run as `nobody` when the test runs as root (sway refuses root),
// which then owns that directory; its sockets are found there; and its output is read back with
// grim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "png_image.h"

namespace e2e {

class WlrootsRuntime {
  public:
    WlrootsRuntime() = default;
    WlrootsRuntime(const WlrootsRuntime&) = delete;
    WlrootsRuntime& operator=(const WlrootsRuntime&) = delete;
    // Removes the directory and everything in it.
    ~WlrootsRuntime();

    // Makes the runtime directory (mode 0700) in the temporary directory, named after `stem`;
    // false with the reason in `error`.
    bool make(const std::string& stem, std::string& error);

    const std::string& dir() const { return dir_; }

    // Where the test runs as root: `files` in the directory and the directory itself handed to
    // nobody, and `argv` changed to run as nobody. False with the reason in `error`.
    bool run_as_nobody_when_root(std::vector<std::string>& argv,
                                 const std::vector<std::string>& files, std::string& error) const;

    // The compositor's environment: the test's own, with no display of any kind, this runtime
    // directory, and the headless backend with pixman and no input devices.
    Environment compositor_environment() const;

    // The first entry of the directory whose name starts with `prefix` and is a socket; empty
    // when there is none.
    std::string socket(const std::string& prefix) const;

    // What the output of the compositor serving `wayland_display` shows, read back with grim;
    // null with the reason.
    std::optional<test_support::Image> screenshot(const std::string& wayland_display,
                                                  std::string& error) const;

  private:
    std::string dir_;
};

// Runs a tool to its end; false with the reason, including what it printed, in `error`.
bool run_tool(ChildProcess& tool, const std::vector<std::string>& argv,
              const Environment& environment, std::string& error);

}  // namespace e2e
