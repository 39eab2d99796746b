// The Wayland window's surface and its scale, its xdg_toplevel with the compositor's configures,
// and the pointer on the frame the layer draws.
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <cstdint>

#include "app_id.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/messages.h"
#include "platform/system_words.h"
#include "viewporter-client-protocol.h"
#include "window/box_click.h"
#include "window/wayland/wayland_window.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace bgi::backend::wayland {

// ---- The surface and its scale ----

bool known_output(const wl_output* output) noexcept
{
    for (std::size_t i = 0; i < state.globals.output_count; ++i) {
        if (state.globals.outputs[i].output == output) {
            return true;
        }
    }
    return false;
}

void forget_entered(const wl_output* output) noexcept
{
    for (std::size_t i = 0; i < state.entered_count; ++i) {
        if (state.entered[i] == output) {
            state.entered[i] = state.entered[--state.entered_count];
            state.entered[state.entered_count] = nullptr;
            return;
        }
    }
}

void surface_enter(void*, wl_surface*, wl_output* output)
{
    if (!known_output(output)) {
        return;
    }
    forget_entered(output);
    if (state.entered_count < WaylandGlobals::max_outputs) {
        state.entered[state.entered_count++] = output;
    }
    follow_geometry();
}

void surface_leave(void*, wl_surface*, wl_output* output)
{
    forget_entered(output);
    follow_geometry();
}

void output_changed(wl_output* output, bool gone) noexcept
{
    if (gone) {
        forget_entered(output);
    }
    follow_geometry();
}

#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
void surface_preferred_buffer_scale(void*, wl_surface*, std::int32_t scale)
{
    state.preferred_scale = std::max(scale, 1);
    follow_geometry();
}

void surface_preferred_buffer_transform(void*, wl_surface*, std::uint32_t) {}

constexpr wl_surface_listener surface_listener = {surface_enter, surface_leave,
                                                  surface_preferred_buffer_scale,
                                                  surface_preferred_buffer_transform};
#else
constexpr wl_surface_listener surface_listener = {surface_enter, surface_leave};
#endif

void fractional_preferred_scale(void*, wp_fractional_scale_v1*, std::uint32_t scale120)
{
    state.fractional_scale120 = static_cast<int>(std::max<std::uint32_t>(scale120, 120));
    follow_geometry();
}

constexpr wp_fractional_scale_v1_listener fractional_scale_listener = {fractional_preferred_scale};

// A surface, told its scale as the compositor offers. False with the reason.
bool make_surface(platform::Failure& failure) noexcept
{
    state.surface = wl_compositor_create_surface(state.globals.compositor);
    if (state.surface == nullptr) {
        return failure.set(message::window_not_made, platform::system_words(ENOMEM).text);
    }
    wl_surface_add_listener(state.surface, &surface_listener, nullptr);
    // A fractional scale needs both: the scale, and the viewport that shows a buffer of the
    // output's resolution at the window's size.
    if (state.globals.fractional_scale_manager != nullptr && state.globals.viewporter != nullptr) {
        state.viewport = wp_viewporter_get_viewport(state.globals.viewporter, state.surface);
        state.fractional_scale = wp_fractional_scale_manager_v1_get_fractional_scale(
            state.globals.fractional_scale_manager, state.surface);
        if (state.viewport == nullptr || state.fractional_scale == nullptr) {
            return failure.set(message::window_not_made, platform::system_words(ENOMEM).text);
        }
        wp_fractional_scale_v1_add_listener(state.fractional_scale, &fractional_scale_listener,
                                            nullptr);
    }
    return true;
}

void destroy_surface() noexcept
{
    wayland_seat_unroute(state.globals.seat, state.surface);
    if (state.fractional_scale != nullptr) {
        wp_fractional_scale_v1_destroy(state.fractional_scale);
    }
    if (state.viewport != nullptr) {
        wp_viewport_destroy(state.viewport);
    }
    if (state.surface != nullptr) {
        wl_surface_destroy(state.surface);
    }
    state.fractional_scale = nullptr;
    state.viewport = nullptr;
    state.surface = nullptr;
    state.fractional_scale120 = 0;
    state.preferred_scale = 0;
    state.entered_count = 0;
    state.surface_geometry = {};
}

// After a configure was acknowledged: the window at the new geometry, or the acknowledgement
// alone, goes out in the next commit, made now.
void answer_configure(bool remade) noexcept
{
    state.configured = true;
    if (!(remade ? commit_drawn(true) : commit_drawn(false))) {
        wl_surface_commit(state.surface);
    }
}

// ---- The toplevel ----

void toplevel_configure(void*, xdg_toplevel*, std::int32_t width, std::int32_t height,
                        wl_array* states)
{
    ToplevelState pending;
    pending.width = std::max(width, 0);
    pending.height = std::max(height, 0);
    const auto* listed = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        pending.maximized = pending.maximized || listed[i] == XDG_TOPLEVEL_STATE_MAXIMIZED;
        pending.fullscreen = pending.fullscreen || listed[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
        pending.activated = pending.activated || listed[i] == XDG_TOPLEVEL_STATE_ACTIVATED;
    }
    state.pending_state = pending;
}

void toplevel_close(void*, xdg_toplevel*)
{
    state.close = state.report = true;
}

void toplevel_configure_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}

// Buttons for what the compositor cannot do are left out. Sent before the first configure, and
// only by compositors that say.
void toplevel_wm_capabilities(void*, xdg_toplevel*, wl_array* capabilities)
{
    state.minimise_offered = false;
    state.window_menu_offered = false;
    const auto* listed = static_cast<const std::uint32_t*>(capabilities->data);
    for (std::size_t i = 0; i < capabilities->size / sizeof(std::uint32_t); ++i) {
        state.minimise_offered =
            state.minimise_offered || listed[i] == XDG_TOPLEVEL_WM_CAPABILITIES_MINIMIZE;
        state.window_menu_offered =
            state.window_menu_offered || listed[i] == XDG_TOPLEVEL_WM_CAPABILITIES_WINDOW_MENU;
    }
}

constexpr xdg_toplevel_listener toplevel_listener = {
    toplevel_configure, toplevel_close, toplevel_configure_bounds, toplevel_wm_capabilities};

// The window's fixed size, as the compositor counts it: with the frame where the layer draws it.
void limit_size() noexcept
{
    const bool framed = frame_is_ours();
    if (framed == state.limits_framed) {
        return;
    }
    FrameStyle style;
    style.title_bar = framed;
    style.border = true;
    const FrameInsets insets = frame_insets(style);
    const int width = state.picture_width + insets.left + insets.right;
    const int height = state.picture_height + insets.top + insets.bottom;
    xdg_toplevel_set_min_size(state.toplevel, width, height);
    xdg_toplevel_set_max_size(state.toplevel, width, height);
    state.limits_framed = framed;
}

void shell_surface_configure(void*, xdg_surface* shell_surface, std::uint32_t serial)
{
    const ToplevelState& pending = state.pending_state;
    // The window keeps its size: a maximised state the compositor gives it once it is shown (a
    // key binding, a menu) is answered as it must be, and asked back at once. A compositor that
    // maximises from the start (a kiosk) or insists keeps it; the frame then stays with its
    // buttons.
    if (pending.maximized && state.configured && !state.configured_state.maximized &&
        !state.unmaximize_asked) {
        xdg_toplevel_unset_maximized(state.toplevel);
        state.unmaximize_asked = true;
    } else if (!pending.maximized) {
        state.unmaximize_asked = false;
    }
    const FrameStyle was = state.look.style;
    state.configured_state = pending;
    limit_size();
    // The first buffers are made by open() once this configure is answered, where a failure is
    // the window's failure to open, with its reason.
    const bool remade = state.configured && remake_buffers(nullptr);
    update_look();
    const FrameStyle& now = state.look.style;
    if (!remade && (was.active != now.active || was.title_bar != now.title_bar ||
                    was.border != now.border || was.minimise != now.minimise)) {
        change_everywhere();
    }
    xdg_surface_ack_configure(shell_surface, serial);
    answer_configure(remade || state.changed_everywhere);
}

constexpr xdg_surface_listener shell_surface_listener = {shell_surface_configure};

void decoration_configure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t mode)
{
    state.decoration_mode = mode;
}

constexpr zxdg_toplevel_decoration_v1_listener decoration_listener = {decoration_configure};

// ---- Pointer input on the frame ----

void frame_button(void*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                  bool pressed, int x, int y) noexcept
{
    const FramePart part =
        frame_part_at(state.look.style, state.look.width, state.look.height, x, y);
    wl_seat* seat = state.globals.seat.seat;
    if (button == button_left && pressed) {
        box_first_click(time);
        state.pressed = part;
        if (part == FramePart::title) {
            state.pressed = FramePart::none;
            xdg_toplevel_move(state.toplevel, seat, serial);
        }
    } else if (button == button_left) {
        // A button acts when it is released where it was pressed, as buttons do.
        if (part == state.pressed && part == FramePart::close) {
            state.close = state.report = true;
        } else if (part == state.pressed && part == FramePart::minimise) {
            xdg_toplevel_set_minimized(state.toplevel);
        }
        state.pressed = FramePart::none;
    } else if (button == button_right && pressed && part != FramePart::none &&
               state.window_menu_offered) {
        xdg_toplevel_show_window_menu(state.toplevel, seat, serial, x, y);
    }
}

void frame_pointer_left(void*) noexcept
{
    state.pressed = FramePart::none;
}

constexpr WaylandInputHandler frame_input = {nullptr, frame_button, frame_pointer_left, nullptr,
                                             nullptr};

// The toplevel on `state.surface`, with a request that the compositor draw its frame where it
// can; committed for its first configure. False with the reason.
bool make_toplevel(const WindowRequest& request, platform::Failure& failure) noexcept
{
    state.shell_surface = xdg_wm_base_get_xdg_surface(state.globals.wm_base, state.surface);
    state.toplevel =
        state.shell_surface != nullptr ? xdg_surface_get_toplevel(state.shell_surface) : nullptr;
    if (state.globals.decoration_manager != nullptr && state.toplevel != nullptr) {
        state.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            state.globals.decoration_manager, state.toplevel);
        if (state.decoration == nullptr) {
            state.toplevel = nullptr;
        }
    }
    if (state.toplevel == nullptr) {
        return failure.set(message::window_not_made, platform::system_words(ENOMEM).text);
    }
    xdg_surface_add_listener(state.shell_surface, &shell_surface_listener, nullptr);
    xdg_toplevel_add_listener(state.toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(state.toplevel, request.title.c_str());
    xdg_toplevel_set_app_id(state.toplevel, app_id);
    // Sized for the layer's frame until the compositor says it draws one.
    state.limits_framed = false;
    limit_size();
    if (state.decoration != nullptr) {
        zxdg_toplevel_decoration_v1_add_listener(state.decoration, &decoration_listener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(state.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wayland_seat_route(state.globals.seat, state.surface, &frame_input);
    // The first commit has no buffer: the compositor answers it with the first configure.
    wl_surface_commit(state.surface);
    return true;
}

void destroy_toplevel() noexcept
{
    if (state.decoration != nullptr) {
        zxdg_toplevel_decoration_v1_destroy(state.decoration);
    }
    if (state.toplevel != nullptr) {
        xdg_toplevel_destroy(state.toplevel);
    }
    if (state.shell_surface != nullptr) {
        xdg_surface_destroy(state.shell_surface);
    }
    state.decoration = nullptr;
    state.toplevel = nullptr;
    state.shell_surface = nullptr;
}

}  // namespace bgi::backend::wayland
