// The Wayland window's state, and the parts of the driver that share it: the scale, the buffers
// and the commits (wayland_present.cpp); the surface, its toplevel and the pointer on the frame
// (wayland_toplevel.cpp); opening the window and the seam's table (wayland_driver.cpp). Window
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "window/backend.h"
#include "window/event_wake.h"
#include "window/wayland/wayland_connection.h"
#include "window/wayland/wayland_frame.h"
#include "window/wayland/wayland_registry.h"
#include "window/wayland/wayland_shm.h"

struct wl_callback;
struct wl_output;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;

namespace bgi::backend::wayland {

// The window's state in one configure of the compositor's.
struct ToplevelState {
    int width = 0;  // 0: the window's own
    int height = 0;
    bool maximized = false;
    bool fullscreen = false;
    bool activated = false;
};

// The window thread's state. It uses it until the process ends, even while exit() runs on
// another thread, so it has no destructor. The wake descriptor is read by any thread once the
// window is open.
struct WaylandWindow {
    WaylandConnection connection;
    WaylandGlobals globals;
    EventWake wake;

    // The picture as the host writes it, at the window's size (the framebuffer), and the buffers
    // it is shown from. Where the buffers are at scale 1 (`direct()`), the host writes straight
    // into the picture's place in the first buffer, which is attached again as it is, and there
    // is no separate picture: the window then costs one buffer and no copy. The compositor may
    // show a part drawn since the last commit before the next commit names it; it never misses
    // one.
    std::uint32_t* picture = nullptr;
    int picture_width = 0;
    int picture_height = 0;
    std::uint32_t black = 0;
    WaylandBuffers buffers;
    WaylandGeometry surface_geometry;  // what the surface was last told of scale and size

    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    std::uint32_t decoration_mode = 0;  // as the compositor last said; 0 until it says
    bool limits_framed = true;          // min = max size were last given with the frame's room

    // The frame as it is drawn now, and the title it shows (Latin-1, as the font draws it).
    FrameLook look;
    char title[256] = {};
    bool minimise_offered = true;         // the compositor can minimise (as its capabilities say)
    bool window_menu_offered = true;      // and has a window menu
    FramePart pressed = FramePart::none;  // the button a left press began on

    // The compositor's last configure, and the one pending until the xdg_surface's ends the
    // sequence. A maximised state the window did not start in is asked back once.
    ToplevelState configured_state;
    ToplevelState pending_state;
    bool unmaximize_asked = false;

    // The scale the surface is to be drawn at, as the compositor tells it: a fractional scale in
    // 120ths, a preferred buffer scale, or the outputs the surface is on.
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional_scale = nullptr;
    int fractional_scale120 = 0;  // 0: not told
    int preferred_scale = 0;      // 0: not told
    wl_output* entered[WaylandGlobals::max_outputs] = {};
    std::size_t entered_count = 0;

    bool configured = false;           // the compositor's first configure was answered
    bool revealed = false;             // reveal() committed the first picture
    wl_callback* in_flight = nullptr;  // the last commit's frame callback, until it is done
    bool became_ready = false;         // a frame callback or a release since wait() last looked
    bool report = false;               // close or became_ready was set: wait() returns
    int shown = -1;                    // the buffer attached last
    static constexpr std::size_t max_changed = 64;
    Rect changed[max_changed] = {};  // what the next commit changes, in the picture
    std::size_t changed_count = 0;
    bool changed_everywhere = false;  // the whole surface, frame and all

    bool close = false;  // what the next wayland_wait() reports, with the connection's end
    HostCalls host;      // for a close request while a box is up
};

// The one window's state.
extern WaylandWindow state;
static_assert(std::is_trivially_destructible_v<WaylandWindow>,
              "the window thread may use its state while exit() runs");

// ---- wayland_present.cpp: the scale, the buffers and the commits ----

// Whether the layer draws the window's frame (the compositor draws none, or none now).
bool frame_is_ours() noexcept;
// The buffers' geometry that the scale, the frame and the configured state ask for now.
WaylandGeometry wanted_geometry() noexcept;
// Whether the host writes straight into the first buffer: buffer pixels are surface pixels.
bool direct() noexcept;
// The picture's place in the first buffer, where it is drawn there.
std::uint32_t* picture_in_buffer() noexcept;
// The frame's look for the buffers' geometry and the configured state.
void update_look() noexcept;
// The whole surface, frame and picture, goes out with the next commit.
void change_everywhere() noexcept;
// Makes the buffers anew where the wanted geometry differs from theirs; true when it did. Where
// they could not be made, the old ones stay, and `failure` (when not null) says why.
bool remake_buffers(platform::Failure* failure) noexcept;
// Commits the picture drawn since the last commit, unless the window is not shown yet, a commit
// is still in flight (`now` commits anyway) or the compositor holds every buffer. True when it
// committed.
bool commit_drawn(bool now) noexcept;
// These rectangles of the picture go out with the next commit.
void note_changed(const Rect* rects, std::size_t count) noexcept;
// After the scale or the configured state changed: the window is shown again at the new
// geometry, at once.
void follow_geometry() noexcept;

// ---- wayland_toplevel.cpp: the surface, its toplevel and the frame's input ----

// An output the window may be on changed its scale, or went.
void output_changed(wl_output* output, bool gone) noexcept;
// A surface, told its scale as the compositor offers. False with the reason.
bool make_surface(platform::Failure& failure) noexcept;
void destroy_surface() noexcept;
// The toplevel on `state.surface`, with a request that the compositor draw its frame where it
// can; committed for its first configure. False with the reason.
bool make_toplevel(const WindowRequest& request, platform::Failure& failure) noexcept;
void destroy_toplevel() noexcept;

}  // namespace bgi::backend::wayland
