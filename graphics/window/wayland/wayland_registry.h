// The compositor's globals the window is built from, bound in one round trip, the outputs it may
// be shown on with their scales, and the name the user knows the compositor by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct wl_compositor;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;

namespace bgi::backend {

struct WaylandConnection;

struct WaylandOutput {
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // the registry's name for it
    int scale = 1;           // as of its last done event
    int pending_scale = 1;
};

struct WaylandGlobals {
    wl_compositor* compositor = nullptr;
    std::uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    bool has_seat = false;  // someone can answer a box

    // What a window binds beyond those; null where the compositor lacks it.
    xdg_wm_base* wm_base = nullptr;
    std::uint32_t wm_base_version = 0;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractional_scale_manager = nullptr;

    // The outputs, as they come and go while the window lives: the registry stays bound for it.
    wl_registry* registry = nullptr;
    static constexpr std::size_t max_outputs = 16;
    WaylandOutput outputs[max_outputs] = {};
    std::size_t output_count = 0;
    // Called when an output's scale changed, or before an output goes away (its wl_output is
    // still valid then, to be forgotten).
    void (*output_changed)(wl_output* output, bool gone) noexcept = nullptr;

    // Which of the required globals were announced.
    bool announced_compositor = false;
    bool announced_shm = false;
    bool announced_wm_base = false;
    bool for_window = false;
};

// Binds wl_compositor and wl_shm and checks that xdg_wm_base is offered, waiting at most
// answer_bound_s for the list. `for_window` binds the rest a window uses too, the outputs with
// their first description (a second round trip), and keeps the registry for outputs that come
// later. False with a reason that names every one the compositor lacks, or why no list came,
// nothing left bound.
bool wayland_bind_globals(WaylandConnection& connection, WaylandGlobals& globals, bool for_window,
                          std::string& error) noexcept;

// Releases what wayland_bind_globals bound.
void wayland_release_globals(WaylandGlobals& globals) noexcept;

// The scale of `output` as last described (1 for one not known).
int wayland_output_scale(const WaylandGlobals& globals, const wl_output* output) noexcept;

// The largest scale among the outputs (1 with none): the likeliest scale of a window not yet
// shown on any.
int wayland_largest_output_scale(const WaylandGlobals& globals) noexcept;

// Whether a compositor can be reached that could show a box a person can answer: one with
// desktop windows and a seat. Any thread; a connection of its own.
bool wayland_compositor_can_show_box() noexcept;

// The compositor as WAYLAND_DISPLAY names it, for messages.
std::string wayland_compositor_name();

}  // namespace bgi::backend
