#include "window/wayland/wayland_registry.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "window/desktop_session.h"
#include "window/wayland/wayland_connection.h"

namespace bgi::backend {

namespace {

// wl_surface.damage_buffer came with version 4; older compositors take surface damage, which is
// the same at scale 1.
constexpr std::uint32_t newest_compositor_version = 4;

struct Announced {
    WaylandGlobals* globals;
    bool compositor = false;
    bool shm = false;
    bool wm_base = false;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version)
{
    auto* announced = static_cast<Announced*>(data);
    WaylandGlobals& globals = *announced->globals;
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !announced->compositor) {
        announced->compositor = true;
        globals.compositor_version = std::min(version, newest_compositor_version);
        globals.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, globals.compositor_version));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !announced->shm) {
        announced->shm = true;
        globals.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, "xdg_wm_base") == 0) {
        announced->wm_base = true;
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        globals.has_seat = true;
    }
}

void global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registry_listener = {global, global_remove};

}  // namespace

std::string wayland_compositor_name()
{
    const char* name = session_variable("WAYLAND_DISPLAY");
    return name != nullptr ? name : "wayland-0";
}

bool wayland_bind_globals(WaylandConnection& connection, WaylandGlobals& globals,
                          std::string& error) noexcept
{
    try {
        globals = {};
        Announced announced{&globals};
        wl_registry* registry = wl_display_get_registry(connection.display);
        if (registry == nullptr) {
            error = "Out of memory.";
            return false;
        }
        wl_registry_add_listener(registry, &registry_listener, &announced);
        const bool listed = wayland_roundtrip(connection);
        wl_registry_destroy(registry);
        if (!listed) {
            wayland_release_globals(globals);
            error = connection.lost != nullptr
                        ? std::string(connection.lost)
                        : "The Wayland compositor \"" + wayland_compositor_name() +
                              "\" did not answer within " + std::to_string(answer_bound_s) +
                              " seconds.";
            return false;
        }
        std::string missing;
        const auto lacks = [&missing](bool offered, const char* what) {
            if (!offered) {
                missing += (missing.empty() ? "" : ", ") + std::string(what);
            }
        };
        lacks(announced.compositor, "surfaces (wl_compositor)");
        lacks(announced.shm, "shared-memory buffers (wl_shm)");
        lacks(announced.wm_base, "desktop windows (xdg_wm_base)");
        if (!missing.empty()) {
            wayland_release_globals(globals);
            error = "The Wayland compositor \"" + wayland_compositor_name() +
                    "\" cannot show the window: it does not offer " + missing + ".";
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        wayland_release_globals(globals);
        error = "Out of memory.";
        return false;
    }
}

void wayland_release_globals(WaylandGlobals& globals) noexcept
{
    if (globals.shm != nullptr) {
        wl_shm_destroy(globals.shm);
    }
    if (globals.compositor != nullptr) {
        wl_compositor_destroy(globals.compositor);
    }
    globals = {};
}

bool wayland_compositor_can_show_box() noexcept
{
    if (wayland_compositor_fell_silent()) {
        return false;
    }
    std::string error;
    WaylandConnection connection;
    connection.display = wayland_connect(error);
    if (connection.display == nullptr) {
        return false;
    }
    WaylandGlobals globals;
    const bool serves = wayland_bind_globals(connection, globals, error) && globals.has_seat;
    wayland_release_globals(globals);
    wl_display_disconnect(connection.display);
    return serves;
}

}  // namespace bgi::backend
