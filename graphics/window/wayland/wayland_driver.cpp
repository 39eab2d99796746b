// The window on a Wayland compositor, natively: the picture is a wl_shm buffer (wayland_shm) on
// an xdg_toplevel. Where the compositor offers to draw the window's frame (xdg-decoration) and
// agrees to, the toplevel is the layer's own and the compositor frames it; where it refuses or
// offers nothing, libdecor, loaded then and only then, draws a frame on the program's side; where
// libdecor is not installed either, the toplevel goes without a frame.
//
// The window is fixed at its size: min = max size, so tiling compositors float it, and libdecor's
// frame offers neither the resize capability (which in libdecor 0.1 also takes maximise away) nor
// fullscreen. A compositor may still force fullscreen or maximised (a kiosk, a key binding): the
// picture is then shown whole at its size, centred on black, until the state ends. The buffer
// follows the scale of the outputs the window is on, so the picture stays crisp on HiDPI screens.
//
// Each present is one commit, paced by frame callbacks; the window thread otherwise blocks in
// poll() on the display (or libdecor's descriptor) and the wake.
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "app_id.h"
#include "fractional-scale-v1-client-protocol.h"
#include "palette.h"
#include "platform/process.h"
#include "viewporter-client-protocol.h"
#include "window/backend.h"
#include "window/desktop_session.h"
#include "window/wayland/wayland_box.h"
#include "window/wayland/wayland_connection.h"
#include "window/wayland/wayland_libdecor.h"
#include "window/wayland/wayland_registry.h"
#include "window/wayland/wayland_shm.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace bgi::backend {

namespace {

// The outputs' refresh rates are not asked for: frame callbacks pace the real rate.
constexpr int frame_ms = 16;

// The window thread's state. It uses it until the process ends, even while exit() runs on
// another thread, so it has no destructor. The wake descriptor is read by any thread once the
// window is open.
struct WaylandWindow {
    WaylandConnection connection;
    WaylandGlobals globals;
    int wake_fd = -1;

    // The picture as the host writes it, at the window's size (the framebuffer), and the buffers
    // it is shown from. Where a buffer is the picture's own size and scale (`direct()`), the host
    // writes straight into the first buffer, which is attached again as it is, and there is no
    // separate picture: the window then costs one buffer and no copy. The compositor may show a
    // part drawn since the last commit before the next commit names it; it never misses one.
    std::uint32_t* picture = nullptr;
    int picture_width = 0;
    int picture_height = 0;
    std::uint32_t black = 0;
    WaylandBuffers buffers;
    WaylandGeometry surface_geometry;  // what the surface was last told of scale and size

    wl_surface* surface = nullptr;
    // The toplevel of the layer's own, where libdecor does not make it.
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    std::uint32_t decoration_mode = 0;    // as the compositor last said; 0 until it says
    std::uint32_t unanswered_serial = 0;  // a first configure left for the frame's choice
    // The toplevel libdecor makes, framed on the program's side.
    const Libdecor* decor_api = nullptr;
    libdecor* decor = nullptr;
    libdecor_frame* frame = nullptr;
    bool frame_committed = false;  // libdecor was given a content size

    // What the compositor asked for in its last configure: a size (0: the window's own) and
    // whether the state is one the window cannot refuse (fullscreen, maximised). The toplevel's
    // configure is pending until the xdg_surface's ends the sequence.
    int configured_width = 0;
    int configured_height = 0;
    bool forced = false;
    int pending_width = 0;
    int pending_height = 0;
    bool pending_forced = false;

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
    int shown = -1;                    // the buffer attached last
    static constexpr std::size_t max_changed = 64;
    Rect changed[max_changed] = {};  // what the next commit changes, in the picture
    std::size_t changed_count = 0;
    bool changed_everywhere = false;

    bool close = false;  // what the next wayland_wait() reports, with the connection's end
    HostCalls host;      // for a close request while a box is up
};

WaylandWindow state;
static_assert(std::is_trivially_destructible_v<WaylandWindow>,
              "the window thread may use its state while exit() runs");

// ---- Scale and geometry ----

// The scale the surface wants now, in 120ths.
int wanted_scale120() noexcept
{
    // Buffer scales came with wl_compositor version 3.
    if (state.globals.compositor_version < WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        return 120;
    }
    // A fractional scale is drawn at the output's own resolution through a viewport: every
    // output pixel is then one buffer pixel, nearest neighbour from the picture, so the picture
    // stays sharp and in its own colours (picture pixels become one or two output pixels wide
    // at 1.5, say). Either alternative is blurred by the compositor's filtering: a buffer at
    // the next whole scale that the compositor shrinks, or one at the whole scale below that it
    // stretches; each mixes neighbouring colours into shades the picture never had.
    if (state.fractional_scale120 > 0) {
        return state.fractional_scale120;
    }
    if (state.preferred_scale > 0) {
        return 120 * state.preferred_scale;
    }
    // The largest scale among the outputs the surface is on, as the compositors that say no
    // preferred scale expect; before it is on any, the largest of all, likeliest on a desktop
    // with one HiDPI screen.
    if (state.entered_count == 0) {
        return 120 * wayland_largest_output_scale(state.globals);
    }
    int largest = 1;
    for (std::size_t i = 0; i < state.entered_count; ++i) {
        largest = std::max(largest, wayland_output_scale(state.globals, state.entered[i]));
    }
    return 120 * largest;
}

WaylandGeometry wanted_geometry() noexcept
{
    // A forced state's size is taken where it is larger than the picture; the picture keeps its
    // size inside it, centred. In any other state the window is the picture's size.
    const int width = state.forced ? state.configured_width : 0;
    const int height = state.forced ? state.configured_height : 0;
    return wayland_geometry(state.picture_width, state.picture_height, width, height,
                            wanted_scale120());
}

void buffer_released() noexcept;

// Whether buffers of `geometry` hold the picture pixel for pixel, row for row.
bool holds_picture_as_is(const WaylandGeometry& geometry) noexcept
{
    return geometry.scale120 == 120 && geometry.buffer_width == state.picture_width &&
           geometry.buffer_height == state.picture_height;
}

// Whether the host writes straight into the first buffer.
bool direct() noexcept
{
    return holds_picture_as_is(state.buffers.geometry);
}

std::size_t picture_bytes() noexcept
{
    return static_cast<std::size_t>(state.picture_width) *
           static_cast<std::size_t>(state.picture_height) * sizeof(std::uint32_t);
}

// The picture in memory of its own, taken from the buffer it is drawn in where it is. False with
// the reason where there is no memory for it.
bool detach_picture(std::string& error) noexcept
{
    if (state.picture != nullptr) {
        return true;
    }
    state.picture = static_cast<std::uint32_t*>(std::malloc(picture_bytes()));
    if (state.picture == nullptr) {
        error = "The window's pixels could not be allocated (malloc): " +
                wayland_failure_words(ENOMEM) + ".";
        return false;
    }
    if (direct()) {
        std::memcpy(state.picture, state.buffers.buffers[0].pixels, picture_bytes());
    } else {
        std::fill_n(state.picture, picture_bytes() / sizeof(std::uint32_t), state.black);
    }
    return true;
}

// After new buffers were made: where they hold the picture as it is, the picture moves into the
// first of them, and the host writes there from now on.
void settle_picture() noexcept
{
    if (direct() && state.picture != nullptr) {
        std::memcpy(state.buffers.buffers[0].pixels, state.picture, picture_bytes());
        std::free(state.picture);
        state.picture = nullptr;
    }
}

// Makes the buffers anew where the wanted geometry differs from theirs; true when it did. Where
// they could not be made, the old ones stay, and `error` (when not null) says why.
bool remake_buffers(std::string* error) noexcept
{
    const WaylandGeometry wanted = wanted_geometry();
    if (wanted == state.buffers.geometry) {
        return false;
    }
    WaylandBuffers fresh;
    std::string reason;
    const bool had_picture = state.picture != nullptr;
    if (!detach_picture(reason) || !wayland_buffers_create(fresh, state.connection.display,
                                                           state.globals.shm, wanted, reason)) {
        if (!had_picture && direct()) {
            std::free(state.picture);  // the buffer still holds it
            state.picture = nullptr;
        }
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return false;
    }
    wayland_buffers_destroy(state.buffers);
    state.buffers = fresh;
    settle_picture();
    wayland_buffers_adopt(state.buffers, buffer_released);
    state.shown = -1;
    state.changed_everywhere = true;
    state.changed_count = 0;
    return true;
}

// Tells the surface the scale and size its next buffer is drawn at.
void apply_geometry() noexcept
{
    const WaylandGeometry& geometry = state.buffers.geometry;
    if (geometry == state.surface_geometry) {
        return;
    }
    const bool scalable =
        state.globals.compositor_version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
    if (geometry.fractional()) {
        if (scalable) {
            wl_surface_set_buffer_scale(state.surface, 1);
        }
        wp_viewport_set_destination(state.viewport, geometry.width, geometry.height);
    } else {
        if (scalable) {
            wl_surface_set_buffer_scale(state.surface, geometry.scale120 / 120);
        }
        if (state.viewport != nullptr) {
            wp_viewport_set_destination(state.viewport, -1, -1);
        }
    }
    state.surface_geometry = geometry;
}

// ---- Presents ----

void frame_done(void*, wl_callback* callback, std::uint32_t);
constexpr wl_callback_listener frame_listener = {frame_done};

// Commits the picture drawn since the last commit, unless the window is not shown yet, a commit
// is still in flight (`now` commits anyway: a new geometry is shown at once) or the compositor
// holds every buffer. True when it committed.
bool commit_drawn(bool now) noexcept
{
    if (!state.configured || !state.revealed ||
        (state.changed_count == 0 && !state.changed_everywhere)) {
        return false;
    }
    if (state.in_flight != nullptr && !now) {
        return false;
    }
    const int index = direct() ? 0 : wayland_buffers_take(state.buffers, state.shown);
    if (index < 0) {
        return false;  // drawn once the compositor releases one
    }
    if (state.in_flight != nullptr) {
        wl_callback_destroy(state.in_flight);
        state.in_flight = nullptr;
    }
    if (!direct()) {
        wayland_buffers_draw(state.buffers, index, state.picture, state.black, state.changed,
                             state.changed_count, state.changed_everywhere);
    }
    apply_geometry();
    const WaylandGeometry& geometry = state.buffers.geometry;
    wl_surface_attach(state.surface, state.buffers.buffers[index].buffer, 0, 0);
    const bool buffer_damage =
        state.globals.compositor_version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    if (state.changed_everywhere) {
        if (buffer_damage) {
            wl_surface_damage_buffer(state.surface, 0, 0, geometry.buffer_width,
                                     geometry.buffer_height);
        } else {
            wl_surface_damage(state.surface, 0, 0, geometry.width, geometry.height);
        }
    } else {
        for (std::size_t i = 0; i < state.changed_count; ++i) {
            const Rect& rect = state.changed[i];
            if (buffer_damage) {
                const Rect in_buffer = wayland_buffer_rect(geometry, rect);
                wl_surface_damage_buffer(state.surface, in_buffer.x, in_buffer.y, in_buffer.w,
                                         in_buffer.h);
            } else {
                wl_surface_damage(state.surface, geometry.picture_x + rect.x,
                                  geometry.picture_y + rect.y, rect.w, rect.h);
            }
        }
    }
    state.in_flight = wl_surface_frame(state.surface);
    if (state.in_flight != nullptr) {
        wl_callback_add_listener(state.in_flight, &frame_listener, nullptr);
    }
    wl_surface_commit(state.surface);
    if (!direct()) {
        wayland_buffers_attached(state.buffers, index, state.changed, state.changed_count,
                                 state.changed_everywhere);
    }
    state.shown = index;
    state.changed_count = 0;
    state.changed_everywhere = false;
    return true;
}

void frame_done(void*, wl_callback* callback, std::uint32_t)
{
    wl_callback_destroy(callback);
    state.in_flight = nullptr;
    commit_drawn(false);
}

void buffer_released() noexcept
{
    commit_drawn(false);
}

void note_changed(const Rect* rects, std::size_t count) noexcept
{
    if (state.changed_everywhere) {
        return;
    }
    if (state.changed_count + count > WaylandWindow::max_changed) {
        state.changed_everywhere = true;
        state.changed_count = 0;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        state.changed[state.changed_count++] = rects[i];
    }
}

// After the scale or the configured state changed: the picture is shown again at the new
// geometry, at once. Buffers that could not be made leave the window as it was.
void follow_geometry() noexcept
{
    if (state.configured && remake_buffers(nullptr)) {
        commit_drawn(true);
    }
}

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
bool make_surface(std::string& error)
{
    state.surface = wl_compositor_create_surface(state.globals.compositor);
    if (state.surface == nullptr) {
        error = "The window could not be made: " + wayland_failure_words(ENOMEM) + ".";
        return false;
    }
    wl_surface_add_listener(state.surface, &surface_listener, nullptr);
    // A fractional scale needs both: the scale, and the viewport that shows a buffer of the
    // output's resolution at the window's size.
    if (state.globals.fractional_scale_manager != nullptr && state.globals.viewporter != nullptr) {
        state.viewport = wp_viewporter_get_viewport(state.globals.viewporter, state.surface);
        state.fractional_scale = wp_fractional_scale_manager_v1_get_fractional_scale(
            state.globals.fractional_scale_manager, state.surface);
        if (state.viewport == nullptr || state.fractional_scale == nullptr) {
            error = "The window could not be made: " + wayland_failure_words(ENOMEM) + ".";
            return false;
        }
        wp_fractional_scale_v1_add_listener(state.fractional_scale, &fractional_scale_listener,
                                            nullptr);
    }
    return true;
}

void destroy_surface() noexcept
{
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

// Takes in a configure's size (0: the window's own), and whether its state is forced.
void take_configure(int width, int height, bool forced) noexcept
{
    state.configured_width = std::max(width, 0);
    state.configured_height = std::max(height, 0);
    state.forced = forced;
}

// After a configure was acknowledged: the picture at the new geometry, or the acknowledgement
// alone, goes out in the next commit, made now.
void answer_configure(bool remade) noexcept
{
    state.configured = true;
    if (!(remade ? commit_drawn(true) : commit_drawn(false))) {
        wl_surface_commit(state.surface);
    }
}

// ---- The toplevel of the layer's own ----

void toplevel_configure(void*, xdg_toplevel*, std::int32_t width, std::int32_t height,
                        wl_array* states)
{
    bool forced = false;
    const auto* listed = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        forced = forced || listed[i] == XDG_TOPLEVEL_STATE_FULLSCREEN ||
                 listed[i] == XDG_TOPLEVEL_STATE_MAXIMIZED;
    }
    state.pending_width = width;
    state.pending_height = height;
    state.pending_forced = forced;
}

void toplevel_close(void*, xdg_toplevel*)
{
    state.close = true;
}

void toplevel_configure_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}

void toplevel_wm_capabilities(void*, xdg_toplevel*, wl_array*) {}

constexpr xdg_toplevel_listener toplevel_listener = {
    toplevel_configure, toplevel_close, toplevel_configure_bounds, toplevel_wm_capabilities};

void answer_shell_configure(xdg_surface* shell_surface, std::uint32_t serial) noexcept
{
    take_configure(state.pending_width, state.pending_height, state.pending_forced);
    const bool remade = remake_buffers(nullptr);
    xdg_surface_ack_configure(shell_surface, serial);
    answer_configure(remade);
}

void shell_surface_configure(void*, xdg_surface* shell_surface, std::uint32_t serial)
{
    if (state.decoration != nullptr && !state.configured &&
        state.decoration_mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE) {
        // The compositor leaves the frame to the program: the toplevel is about to give way to
        // libdecor's, so its first configure stays unanswered (some compositors refuse a commit
        // to it, sized for a frame it will not have). make_window answers it where it stays.
        state.unanswered_serial = serial;
        state.configured = true;
        return;
    }
    answer_shell_configure(shell_surface, serial);
}

constexpr xdg_surface_listener shell_surface_listener = {shell_surface_configure};

void decoration_configure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t mode)
{
    state.decoration_mode = mode;
}

constexpr zxdg_toplevel_decoration_v1_listener decoration_listener = {decoration_configure};

// The toplevel on `state.surface`, committed for its first configure; with a request that the
// compositor draw its frame where `framed`. False with the reason.
bool make_toplevel(const WindowRequest& request, bool framed, std::string& error)
{
    state.shell_surface = xdg_wm_base_get_xdg_surface(state.globals.wm_base, state.surface);
    state.toplevel =
        state.shell_surface != nullptr ? xdg_surface_get_toplevel(state.shell_surface) : nullptr;
    if (framed && state.toplevel != nullptr) {
        state.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            state.globals.decoration_manager, state.toplevel);
    }
    if (state.toplevel == nullptr || (framed && state.decoration == nullptr)) {
        error = "The window could not be made: " + wayland_failure_words(ENOMEM) + ".";
        return false;
    }
    xdg_surface_add_listener(state.shell_surface, &shell_surface_listener, nullptr);
    xdg_toplevel_add_listener(state.toplevel, &toplevel_listener, nullptr);
    xdg_toplevel_set_title(state.toplevel, request.title.c_str());
    xdg_toplevel_set_app_id(state.toplevel, app_id);
    xdg_toplevel_set_min_size(state.toplevel, request.width, request.height);
    xdg_toplevel_set_max_size(state.toplevel, request.width, request.height);
    if (framed) {
        zxdg_toplevel_decoration_v1_add_listener(state.decoration, &decoration_listener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(state.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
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
    state.decoration_mode = 0;
}

// ---- The toplevel libdecor makes ----

// libdecor gives up on the frame: the window ends with it, in the layer's words.
void decor_error(libdecor*, libdecor_error failure, const char*)
{
    std::snprintf(state.connection.lost_reason, sizeof state.connection.lost_reason, "%s",
                  failure == LIBDECOR_ERROR_COMPOSITOR_INCOMPATIBLE
                      ? "The window's frame failed: the Wayland compositor lacks what libdecor "
                        "needs to draw it."
                      : "The window's frame failed: libdecor found it configured wrongly.");
    state.connection.lost = state.connection.lost_reason;
}

// libdecor's listener tables end in reserved entries, left empty.
libdecor_interface decor_interface = [] {
    libdecor_interface listener{};
    listener.error = decor_error;
    return listener;
}();

// The content size a configure gives the frame as it now is (0: the window's own).
void configured_content_size(libdecor_frame* frame, libdecor_configuration* configuration,
                             int& width, int& height) noexcept
{
    if (!state.decor_api->configuration_get_content_size(configuration, frame, &width, &height)) {
        width = 0;
        height = 0;
    }
}

// Commits the frame at the buffers' size (the picture's own, or a forced state's around it),
// acknowledging `configuration` where it is not null. False where memory ran out.
bool commit_frame(libdecor_frame* frame, libdecor_configuration* configuration) noexcept
{
    const Libdecor& api = *state.decor_api;
    libdecor_state* content =
        api.state_new(state.buffers.geometry.width, state.buffers.geometry.height);
    if (content == nullptr) {
        return false;
    }
    api.frame_commit(frame, content, configuration);
    api.state_free(content);
    state.frame_committed = true;
    return true;
}

void frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void*)
{
    const Libdecor& api = *state.decor_api;
    libdecor_window_state window_state = LIBDECOR_WINDOW_STATE_NONE;
    api.configuration_get_window_state(configuration, &window_state);
    const bool forced =
        (window_state & (LIBDECOR_WINDOW_STATE_FULLSCREEN | LIBDECOR_WINDOW_STATE_MAXIMIZED)) != 0;
    // A compositor that forces a fixed-size window to fill the screen is a kiosk's (cage) or
    // acts as one: the frame goes while the state lasts, so that the picture is centred on the
    // whole area given. libdecor would keep a title bar over a maximised window, and kiosks
    // place the window's surface, not its frame, at the screen's corner, which would push the
    // title bar off the screen and the picture above the middle. The frame comes back whole
    // with the window's own size.
    libdecor_configuration* unanswered = configuration;
    if (forced == api.frame_is_visible(frame)) {
        if (forced && !state.frame_committed) {
            // Hiding the frame sets the window's geometry from the content size libdecor was
            // last given, and libdecor 0.2 sends it even while it is still 0x0, which the
            // compositor refuses as a protocol error. So the first configure is answered with
            // the frame and the picture's own size, and the whole area taken just after.
            take_configure(0, 0, false);
            remake_buffers(nullptr);
            if (!commit_frame(frame, configuration)) {
                return;  // out of memory: the configure stays unanswered, as libdecor leaves it
            }
            unanswered = nullptr;
        }
        api.frame_set_visibility(frame, !forced);
    }
    int width = 0;
    int height = 0;
    configured_content_size(frame, configuration, width, height);
    take_configure(width, height, forced);
    const bool remade = remake_buffers(nullptr);
    if (!commit_frame(frame, unanswered) && unanswered != nullptr) {
        return;  // as above
    }
    answer_configure(remade);
}

void frame_close(libdecor_frame*, void*)
{
    state.close = true;
}

void frame_commit(libdecor_frame*, void*)
{
    wl_surface_commit(state.surface);
}

void frame_dismiss_popup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface frame_interface = [] {
    libdecor_frame_interface listener{};
    listener.configure = frame_configure;
    listener.close = frame_close;
    listener.commit = frame_commit;
    listener.dismiss_popup = frame_dismiss_popup;
    return listener;
}();

int dispatch_libdecor(void*, int timeout_ms) noexcept
{
    return state.decor_api->dispatch(state.decor, timeout_ms);
}

// libdecor's plugins, and GTK under its GTK plugin, open descriptors as they start (the plugin,
// fonts, the keymap, settings), and GTK 3 dereferences a keymap it could not open: limited to
// nine to eleven descriptors, a run crashed inside it. Where sixteen are not to spare, the
// window goes without a frame, as where libdecor is not installed.
constexpr int frame_descriptors = 16;

const Libdecor* load_frame_library() noexcept
{
    return platform::descriptors_to_spare(frame_descriptors) ? libdecor_load() : nullptr;
}

// The frame libdecor makes around `state.surface`, mapped. From here on libdecor serves the
// connection: its plugin may run a toolkit's loop, which needs its own dispatch. False with the
// reason.
bool make_frame(const WindowRequest& request, std::string& error)
{
    const Libdecor& api = *state.decor_api;
    state.decor = api.new_context(state.connection.display, &decor_interface);
    state.frame = state.decor != nullptr
                      ? api.decorate(state.decor, state.surface, &frame_interface, nullptr)
                      : nullptr;
    if (state.frame == nullptr) {
        error = "The window's frame could not be made (libdecor).";
        return false;
    }
    state.connection.dispatch = dispatch_libdecor;
    state.connection.dispatch_fd = api.get_fd(state.decor);
    api.frame_set_app_id(state.frame, app_id);
    api.frame_set_title(state.frame, request.title.c_str());
    api.frame_unset_capabilities(
        state.frame,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    api.frame_set_min_content_size(state.frame, request.width, request.height);
    api.frame_set_max_content_size(state.frame, request.width, request.height);
    // The frame is mapped now, but nothing shows until reveal() commits a buffer.
    api.frame_map(state.frame);
    return true;
}

// ---- Opening ----

bool fail(const std::string& reason, std::string& error) noexcept
{
    error = reason;
    if (state.in_flight != nullptr) {
        wl_callback_destroy(state.in_flight);
    }
    if (state.frame != nullptr) {
        state.decor_api->frame_unref(state.frame);
    }
    if (state.decor != nullptr) {
        state.decor_api->unref(state.decor);
    }
    destroy_toplevel();
    destroy_surface();
    wayland_buffers_destroy(state.buffers);
    std::free(state.picture);
    wayland_release_globals(state.globals);
    if (state.wake_fd >= 0) {
        close(state.wake_fd);
    }
    if (state.connection.display != nullptr) {
        wl_display_disconnect(state.connection.display);
    }
    state = {};
    return false;
}

// Why the connection failed while the window was being made, where libwayland noted it.
bool connection_failed() noexcept
{
    if (state.connection.lost == nullptr && wl_display_get_error(state.connection.display) != 0) {
        wayland_connection_ended(state.connection, 0);
    }
    return state.connection.lost != nullptr;
}

// Waits for the compositor's first configure of the toplevel made last. False with the reason.
bool await_configure(std::chrono::steady_clock::time_point deadline, std::string& error)
{
    if (!wayland_serve_until(state.connection, state.configured, deadline) || connection_failed()) {
        error = connection_failed() ? std::string(state.connection.lost)
                                    : "The Wayland compositor \"" + wayland_compositor_name() +
                                          "\" did not configure the window within " +
                                          std::to_string(answer_bound_s) + " seconds.";
        return false;
    }
    return true;
}

// Makes the toplevel, framed as the compositor and the system allow, and waits for its first
// configure: all within answer_bound_s. False with the reason.
bool make_window(const WindowRequest& request, std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(answer_bound_s);
    if (state.globals.decoration_manager != nullptr) {
        if (!make_surface(error) || !make_toplevel(request, true, error) ||
            !await_configure(deadline, error)) {
            return false;
        }
        if (state.decoration_mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE) {
            return true;
        }
        // Refused: the frame is the program's to draw. A toplevel once configured without
        // libdecor is not handed to it; libdecor makes its own on a new surface.
        state.decor_api = load_frame_library();
        if (state.decor_api == nullptr) {
            // As below: the compositor draws nothing around it. Its first configure is answered
            // now.
            answer_shell_configure(state.shell_surface, state.unanswered_serial);
            return true;
        }
        destroy_toplevel();
        destroy_surface();
        state.configured = false;
    } else {
        state.decor_api = load_frame_library();
        if (state.decor_api == nullptr) {
            // No frame at all: the compositor draws none around the toplevel, and the window
            // has no title bar or close button. It still shows the picture, and closes on the
            // compositor's own request (a key binding, a task bar).
            return make_surface(error) && make_toplevel(request, false, error) &&
                   await_configure(deadline, error);
        }
    }
    // libdecor's plugin, and the toolkit under it, may print on stderr whenever they run:
    // from here on, for the rest of the run, only the layer's own lines reach the user.
    if (!platform::redirect_library_output()) {
        const int why = errno;
        error = "The window's frame could not be made: " + wayland_failure_words(why) + ".";
        return false;
    }
    if (!make_surface(error)) {
        return false;
    }
    const bool framed = make_frame(request, error);
    if (connection_failed()) {
        error = state.connection.lost;
        return false;
    }
    return framed && await_configure(deadline, error);
}

// Everything that can fail happens here, up to the compositor's first configure, so that
// reveal() has only to commit the first picture: a failure is one of opening the window.
bool wayland_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
                  std::string& error) noexcept
{
    try {
        std::string reason;
        state.host = host;
        state.connection.display = wayland_connect(reason);
        if (state.connection.display == nullptr) {
            return fail(reason, error);
        }
        if (!wayland_bind_globals(state.connection, state.globals, true, reason)) {
            return fail(reason, error);
        }
        state.globals.output_changed = output_changed;
        state.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (state.wake_fd < 0) {
            return fail(
                "The window's wake-up could not be made: " + wayland_failure_words(errno) + ".",
                error);
        }
        // The compositor ignores XRGB8888's top byte, but screenshot tools read the screen back
        // as ARGB: an opaque top byte keeps the picture visible to them.
        for (std::size_t i = 0; i < palette.size(); ++i) {
            opened.colors[i] = 0xff000000u | static_cast<std::uint32_t>(palette[i].r) << 16 |
                               static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
        }
        state.black = opened.colors[0];
        state.picture_width = request.width;
        state.picture_height = request.height;
        if (!wayland_buffers_create(state.buffers, state.connection.display, state.globals.shm,
                                    wanted_geometry(), reason)) {
            return fail(reason, error);
        }
        wayland_buffers_adopt(state.buffers, buffer_released);
        if (!direct() && !detach_picture(reason)) {
            return fail(reason, error);
        }
        if (!make_window(request, reason)) {
            return fail(reason, error);
        }
        // The first configure may have asked for a geometry whose buffers could not be made.
        if (!(state.buffers.geometry == wanted_geometry()) && !remake_buffers(&reason)) {
            return fail(reason, error);
        }
    } catch (const std::bad_alloc&) {
        return fail("Out of memory.", error);
    }
    opened.frame_ms = frame_ms;
    return true;
}

const char* wayland_declines() noexcept
{
    switch (desktop_session()) {
        case DesktopSession::wayland:
            return nullptr;
        case DesktopSession::x11:
            return "The session is X11's.";
        case DesktopSession::none:
            break;
    }
    return no_display_message;
}

// Nothing shows until the first commit, and a commit needs a buffer: the host draws the first.
bool wayland_show_black_until_drawn() noexcept
{
    return false;
}

// The picture at the window's size, whatever the scale or the state: the first buffer itself,
// or the picture the buffers are drawn from as each commit goes out.
Framebuffer wayland_framebuffer() noexcept
{
    std::uint32_t* pixels = direct() ? state.buffers.buffers[0].pixels : state.picture;
    return {pixels, static_cast<std::ptrdiff_t>(state.picture_width) * 4, state.picture_width,
            state.picture_height};
}

void wayland_reveal() noexcept
{
    // The window was configured in open(): the first commit shows the picture as the host has
    // drawn it. A failure to send it is the connection's end, which the next wait() reports.
    state.revealed = true;
    state.changed_everywhere = true;
    commit_drawn(false);
    if (wl_display_flush(state.connection.display) < 0 && errno != EAGAIN) {
        wayland_connection_ended(state.connection, errno);
    }
}

Events wayland_wait(int timeout_ms) noexcept
{
    Events events;
    if (wayland_serve(state.connection, state.wake_fd, timeout_ms, &state.close)) {
        std::uint64_t posts = 0;
        events.wake = read(state.wake_fd, &posts, sizeof posts) == sizeof posts;
    }
    events.close = state.close;
    state.close = false;
    events.lost = state.connection.lost;
    return events;
}

bool wayland_post_wake() noexcept
{
    const std::uint64_t one = 1;
    for (;;) {
        if (write(state.wake_fd, &one, sizeof one) == sizeof one) {
            return true;
        }
        if (errno != EINTR) {
            // A full counter holds wakes the window thread has not read yet: this one is among
            // them.
            return errno == EAGAIN;
        }
    }
}

void wayland_show(const Rect* rects, std::size_t count) noexcept
{
    note_changed(rects, count);
    commit_drawn(false);
}

void wayland_show_all() noexcept
{
    state.changed_everywhere = true;
    state.changed_count = 0;
    commit_drawn(false);
}

bool wayland_show_box(const char* message) noexcept
{
    // Without a seat nobody could dismiss the box, and the program would wait for ever.
    if (state.connection.lost != nullptr || !state.globals.has_seat) {
        return false;
    }
    for (;;) {
        WaylandBox box;
        if (!wayland_box_start(message, box)) {
            return false;
        }
        // The window keeps answering the compositor while the box is up (pings, frame
        // callbacks). Where the system gives no descriptor for the box, it is looked at now and
        // then.
        bool dismissed = false;
        bool ended = false;
        while (!(ended = wayland_box_ended(box, dismissed)) && !state.close) {
            if (state.connection.lost != nullptr) {
                return wayland_box_finish(box);
            }
            wayland_serve(state.connection, box.pidfd, box.pidfd >= 0 ? -1 : 100, &state.close);
        }
        if (ended) {
            return dismissed;  // a close request with it is reported by the next wait()
        }
        // A close request while the box is up is acted on at once. The box goes first: it
        // belongs to the window, and would otherwise stay on the desktop after the program has
        // ended, as no box of the program does on other systems.
        state.close = false;
        wayland_box_withdraw(box);
        state.host.close_requested();
        // The program keeps its window: the box it was showing is shown again.
        wayland_box_finish(box);
    }
}

bool wayland_show_box_without_window(const char* message) noexcept
{
    if (!wayland_compositor_can_show_box()) {
        return false;
    }
    WaylandBox box;
    return wayland_box_start(message, box) && wayland_box_finish(box);
}

}  // namespace

extern const Driver wayland_driver;
const Driver wayland_driver = {
    .name = "wayland",
    .declines = wayland_declines,
    .open = wayland_open,
    .show_black_until_drawn = wayland_show_black_until_drawn,
    .reveal = wayland_reveal,
    .wait = wayland_wait,
    .post_wake = wayland_post_wake,
    .framebuffer = wayland_framebuffer,
    .show = wayland_show,
    .show_all = wayland_show_all,
    .show_box = wayland_show_box,
    .show_box_without_window = wayland_show_box_without_window,
};

}  // namespace bgi::backend
