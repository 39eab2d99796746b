// The compositor's globals the window is built from, bound in one round trip, and the name the
// user knows the compositor by.
#pragma once

#include <cstdint>
#include <string>

struct wl_compositor;
struct wl_shm;

namespace bgi::backend {

struct WaylandConnection;

struct WaylandGlobals {
    wl_compositor* compositor = nullptr;
    std::uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    bool has_seat = false;  // someone can answer a box
};

// Binds wl_compositor and wl_shm and checks that xdg_wm_base is offered (libdecor binds that
// itself, and cannot tell which of them is missing), waiting at most answer_bound_s for the
// list. False with a reason that names every one the compositor lacks, or why no list came,
// nothing left bound.
bool wayland_bind_globals(WaylandConnection& connection, WaylandGlobals& globals,
                          std::string& error) noexcept;

// Releases what wayland_bind_globals bound.
void wayland_release_globals(WaylandGlobals& globals) noexcept;

// Whether a compositor can be reached that could show a box a person can answer: one with
// desktop windows and a seat. Any thread; a connection of its own.
bool wayland_compositor_can_show_box() noexcept;

// The compositor as WAYLAND_DISPLAY names it, for messages.
std::string wayland_compositor_name();

}  // namespace bgi::backend
