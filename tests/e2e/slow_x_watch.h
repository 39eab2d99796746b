// The slow-drawing tests' own X clients beside the harness's: one that sees each present reach a
// window, through the X DAMAGE extension, and one that keeps the server busy, as another client
// holding a server grab does. xcb stays inside slow_x_watch.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "x_client.h"

namespace e2e {

// Whether the X server on `display` offers the extension `name`; null with the reason when the
// display cannot be asked.
std::optional<bool> x_extension_offered(const std::string& display, const std::string& name,
                                        std::string& error);

// Watches what is drawn into a window from another connection, on a thread of its own, from
// start() until it is destroyed.
class DamageWatch {
  public:
    // Null with the reason in `error`: the display, or DAMAGE, is missing.
    static std::unique_ptr<DamageWatch> start(const std::string& display, WindowId window,
                                              std::string& error);

    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;
    ~DamageWatch();

    // When drawing reached the window, each time after the window had none left unseen: a
    // present of several requests may count more than once where the watcher is quicker than
    // the present, but presents can never be fewer. Stops the watch.
    std::vector<Clock::time_point> stop();

  private:
    struct State;
    explicit DamageWatch(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// Bursts of `times` (in order) that lie less than `gap` apart, counted as one: the requests of
// one present as a watcher sees them.
std::vector<Clock::time_point> bursts(const std::vector<Clock::time_point>& times,
                                      Clock::duration gap);

// A connection that grabs the server now and then: while it holds the grab the server serves no
// other client, so a program's requests wait, as they do behind a busy server.
class ServerGrab {
  public:
    // Null with the reason in `error`.
    static std::unique_ptr<ServerGrab> open(const std::string& display, std::string& error);

    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
    ~ServerGrab();

    // Holds the grab for `duration`, then lets the server go; false when the connection broke.
    bool hold(Clock::duration duration);

  private:
    struct State;
    explicit ServerGrab(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace e2e
