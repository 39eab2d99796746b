// The compositor's globals the window is built from, bound in one round trip, the outputs it may
// be shown on with their scales, and the name the user knows the compositor by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "window/wayland/wayland_seat.h"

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
    WaylandSeat seat;  // the first seat, for a window and its boxes: its pointer and keyboard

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
};

// Binds what a window or a box is made of (wl_compositor, wl_shm, xdg_wm_base, the seat, the
// frame, scale and viewport managers where offered), waiting at most answer_bound_s for the
// list, and the outputs with their first description (a second round trip); keeps the registry
// for outputs that come later. False with a reason that names every required one the compositor
// lacks, or why no list came, nothing left bound.
bool wayland_bind_globals(WaylandConnection& connection, WaylandGlobals& globals,
                          platform::Failure& failure) noexcept;

// Releases what wayland_bind_globals bound.
void wayland_release_globals(WaylandGlobals& globals) noexcept;

// The scale of `output` as last described (1 for one not known).
int wayland_output_scale(const WaylandGlobals& globals, const wl_output* output) noexcept;

// The largest scale among the outputs (1 with none): the likeliest scale of a window not yet
// shown on any.
int wayland_largest_output_scale(const WaylandGlobals& globals) noexcept;

// The compositor as WAYLAND_DISPLAY names it: the environment's own text, or a constant.
const char* wayland_compositor_name() noexcept;

// The same as messages show it (platform::shown_text). Any thread.
const char* wayland_compositor_shown_name() noexcept;

}  // namespace bgi::backend
