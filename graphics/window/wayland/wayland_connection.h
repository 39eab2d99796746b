// The connection to the compositor as the window thread serves it: made with libwayland's own
// log lines kept from the user, blocking in poll() on it and on one other descriptor,
// dispatching what comes, and noting once why it ended, in the layer's words.
#pragma once

#include <chrono>

#include "platform/failure.h"

struct wl_display;

namespace bgi::backend {

// How long a compositor may take to answer while the window is being opened: it is either
// there and answers at once, or frozen.
inline constexpr int answer_bound_s = 5;

struct WaylandConnection {
    wl_display* display = nullptr;
    const char* lost = nullptr;     // why it ended, whole, for the user; null while it serves
    platform::Failure lost_reason;  // where `lost` is written out
    // Why it ended in the words for a window being opened, which is not "lost": set with `lost`.
    platform::Failure opening_reason;
};

// Connects to the compositor WAYLAND_DISPLAY names (wayland-0 where it is unset). Null with the
// reason in `failure`, which names the compositor and the cause. Any thread.
wl_display* wayland_connect(platform::Failure& failure) noexcept;

// Notes why the connection ended (a protocol error, a limit reached, or the compositor gone),
// unless noted already: the error libwayland noted on the display, else `returned`, the errno
// of the call that failed.
void wayland_connection_ended(WaylandConnection& connection, int returned) noexcept;

// Sends what is queued for the compositor, then blocks until it sends something, `other` becomes
// readable (-1: none) or timeout_ms pass (-1: no limit), and dispatches what came. Returns at
// once where `reportable` (when not null) is already true. True when `other` became readable.
bool wayland_serve(WaylandConnection& connection, int other, int timeout_ms,
                   const bool* reportable) noexcept;

// Serves the connection until `done` becomes true, at most until `deadline` (answer_bound_s from
// now where none is given). False when the connection ended (`lost` says why) or the deadline
// passed first (`lost` is null).
bool wayland_serve_until(WaylandConnection& connection, const bool& done) noexcept;
bool wayland_serve_until(WaylandConnection& connection, const bool& done,
                         std::chrono::steady_clock::time_point deadline) noexcept;

// Whether a compositor of this process ever let the bound pass: one that does not answer a
// window will not answer a box either. Any thread.
bool wayland_compositor_fell_silent() noexcept;

// A wl_display.sync answered within answer_bound_s: everything sent before it was handled.
// False as wayland_serve_until says.
bool wayland_roundtrip(WaylandConnection& connection) noexcept;

}  // namespace bgi::backend
