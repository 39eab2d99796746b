#include "window/wayland/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace bgi::backend {

void wayland_connection_ended(WaylandConnection& connection) noexcept
{
    if (connection.lost != nullptr) {
        return;
    }
    if (wl_display_get_error(connection.display) == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code =
            wl_display_get_protocol_error(connection.display, &interface, &id);
        std::snprintf(connection.lost_reason, sizeof connection.lost_reason,
                      "The window system reported an error: %s error %u.",
                      interface != nullptr ? interface->name : "protocol", code);
        connection.lost = connection.lost_reason;
    } else {
        connection.lost = "The connection to the display was lost.";
    }
}

bool wayland_serve(WaylandConnection& connection, int other, int timeout_ms,
                   bool (*reportable)()) noexcept
{
    if (connection.lost == nullptr) {
        while (wl_display_prepare_read(connection.display) != 0) {
            if (wl_display_dispatch_pending(connection.display) < 0) {
                wayland_connection_ended(connection);
                break;
            }
        }
    }
    if (connection.lost != nullptr) {
        return false;
    }
    if (reportable()) {
        wl_display_cancel_read(connection.display);
        return false;
    }
    short display_events = POLLIN;
    if (wl_display_flush(connection.display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(connection.display);
            wayland_connection_ended(connection);
            return false;
        }
        display_events |= POLLOUT;  // the rest goes out once the socket takes it
    }
    pollfd watched[] = {{wl_display_get_fd(connection.display), display_events, 0},
                        {other, POLLIN, 0}};
    const int ready = poll(watched, 2, timeout_ms);
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (wl_display_read_events(connection.display) < 0) {
            wayland_connection_ended(connection);
            return false;
        }
    } else {
        wl_display_cancel_read(connection.display);
    }
    if (wl_display_dispatch_pending(connection.display) < 0) {
        wayland_connection_ended(connection);
    }
    return ready > 0 && (watched[1].revents & POLLIN) != 0;
}

}  // namespace bgi::backend
