// The connection to the compositor as the window thread serves it: blocking in poll() on it and
// on one other descriptor, dispatching what comes, and noting once why it ended.
#pragma once

struct wl_display;

namespace bgi::backend {

struct WaylandConnection {
    wl_display* display = nullptr;
    const char* lost = nullptr;  // why it ended, whole, for the user; null while it serves
    char lost_reason[192] = {};  // where `lost` is written out
};

// Notes why the connection ended (a protocol error, or the compositor gone), unless noted already.
void wayland_connection_ended(WaylandConnection& connection) noexcept;

// Sends what is queued for the compositor, then blocks until it sends something, `other` becomes
// readable or timeout_ms pass (-1: no limit), and dispatches what came. Returns at once where
// something is already there to report (`reportable`). True when `other` became readable.
bool wayland_serve(WaylandConnection& connection, int other, int timeout_ms,
                   bool (*reportable)()) noexcept;

}  // namespace bgi::backend
