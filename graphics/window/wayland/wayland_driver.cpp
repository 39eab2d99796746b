// The window on a Wayland compositor, natively: the picture is a wl_shm buffer (wayland_shm) on
// an xdg_toplevel. Where the compositor offers to draw the window's frame (xdg-decoration) and
// agrees to, it frames the window; everywhere else the layer draws its own frame (wayland_frame)
// into the same buffers, around the picture: one surface, one commit a present, and the frame
// at the output's scale exactly as the picture is. No toolkit is loaded for it.
//
// The window is fixed at its size: min = max size, so tiling compositors float it, and the frame
// offers no maximise button. A compositor that maximises the window once it is shown (a key
// binding) is asked at once to take that back; one that forces fullscreen or maximised from the
// start (a kiosk) gets the picture whole at its size, centred on black, under the title bar when
// maximised (so the window keeps its buttons), alone when fullscreen. The buffer follows the
// scale of the outputs the window is on, so the picture stays crisp on HiDPI screens.
//
// Each present is one commit, paced by frame callbacks; the window thread otherwise blocks in
// poll() on the display and the wake.
#include <sys/eventfd.h>
#include <unistd.h>
#include "window/wayland/wayland_client.h"  // before any protocol header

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

#include "app_id.h"
#include "fractional-scale-v1-client-protocol.h"
#include "palette.h"
#include "viewporter-client-protocol.h"
#include "window/backend.h"
#include "window/desktop_session.h"
#include "window/wayland/wayland_box.h"
#include "window/wayland/wayland_connection.h"
#include "window/wayland/wayland_frame.h"
#include "window/wayland/wayland_registry.h"
#include "window/wayland/wayland_seat.h"
#include "window/wayland/wayland_shm.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace bgi::backend {

namespace {

// The outputs' refresh rates are not asked for: frame callbacks pace the real rate.
constexpr int frame_ms = 16;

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
    int wake_fd = -1;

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

// Whether the layer draws the frame: the compositor has not agreed to draw it.
bool frame_is_ours() noexcept
{
    return state.decoration_mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

// The frame the window has in the state the compositor configured.
FrameStyle wanted_style() noexcept
{
    const ToplevelState& now = state.configured_state;
    FrameStyle style;
    style.title_bar = frame_is_ours() && !now.fullscreen;
    style.border = !now.maximized;
    style.minimise = state.minimise_offered;
    style.active = now.activated;
    return style;
}

WaylandInsets insets_of(const FrameStyle& style) noexcept
{
    const FrameInsets insets = frame_insets(style);
    return {insets.left, insets.top, insets.right, insets.bottom};
}

WaylandGeometry wanted_geometry() noexcept
{
    // A forced state's size is taken where it is larger than the picture and its frame; the
    // picture keeps its size inside it, centred. In any other state the window is the picture's
    // size with the frame around it.
    const ToplevelState& now = state.configured_state;
    const bool forced = now.maximized || now.fullscreen;
    return wayland_geometry(state.picture_width, state.picture_height, insets_of(wanted_style()),
                            forced ? now.width : 0, forced ? now.height : 0, wanted_scale120());
}

void buffer_released() noexcept;

// Whether the host writes straight into the first buffer: buffer pixels are surface pixels.
bool direct() noexcept
{
    return state.buffers.geometry.scale120 == 120;
}

// The picture's place in the first buffer, where it is drawn there.
std::uint32_t* picture_in_buffer() noexcept
{
    const WaylandGeometry& geometry = state.buffers.geometry;
    return state.buffers.buffers[0].pixels +
           static_cast<std::ptrdiff_t>(geometry.picture_y) * geometry.buffer_width +
           geometry.picture_x;
}

// Copies the picture's rows between its own memory and its place in the first buffer.
void copy_picture(bool into_buffer) noexcept
{
    const auto row_bytes = static_cast<std::size_t>(state.picture_width) * 4;
    std::uint32_t* in_buffer = picture_in_buffer();
    for (int y = 0; y < state.picture_height; ++y) {
        std::uint32_t* own = state.picture + static_cast<std::ptrdiff_t>(y) * state.picture_width;
        std::uint32_t* placed =
            in_buffer + static_cast<std::ptrdiff_t>(y) * state.buffers.geometry.buffer_width;
        if (into_buffer) {
            std::memcpy(placed, own, row_bytes);
        } else {
            std::memcpy(own, placed, row_bytes);
        }
    }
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
    if (state.buffers.buffers[0].pixels != nullptr && direct()) {
        copy_picture(false);
    } else {
        std::fill_n(state.picture, picture_bytes() / sizeof(std::uint32_t), state.black);
    }
    return true;
}

// After new buffers were made: where they are at scale 1, the picture moves into the first of
// them, and the host writes there from now on.
void settle_picture() noexcept
{
    if (direct() && state.picture != nullptr) {
        copy_picture(true);
        std::free(state.picture);
        state.picture = nullptr;
    }
}

// The frame's look for the buffers' geometry and the configured state.
void update_look() noexcept
{
    state.look.style = wanted_style();
    state.look.width = state.buffers.geometry.width;
    state.look.height = state.buffers.geometry.height;
    state.look.title = state.title;
}

std::uint32_t surround_pixel(const void*, int x, int y) noexcept
{
    return frame_pixel(state.look, x, y, state.black);
}

constexpr WaylandSurround surround = {surround_pixel, nullptr};

// The whole surface, frame and picture, goes out with the next commit.
void change_everywhere() noexcept
{
    state.changed_everywhere = true;
    state.changed_count = 0;
}

// Makes the buffers anew where the wanted geometry differs from theirs; true when it did. Where
// they could not be made, the old ones stay, and `error` (when not null) says why.
bool remake_buffers(std::string* error) noexcept
{
    const WaylandGeometry wanted = wanted_geometry();
    if (wanted == state.buffers.geometry) {
        return false;
    }
    // The picture needs memory of its own while it moves out of the old first buffer, and for
    // as long as the buffers are scaled.
    std::string reason;
    const bool in_old_buffer = state.buffers.buffers[0].pixels != nullptr && direct();
    const bool had_picture = state.picture != nullptr;
    WaylandBuffers fresh;
    if (((in_old_buffer || wanted.scale120 != 120) && !detach_picture(reason)) ||
        !wayland_buffers_create(fresh, state.connection.display, state.globals.shm, wanted,
                                reason)) {
        if (!had_picture && in_old_buffer) {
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
    change_everywhere();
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
        wayland_buffers_draw(state.buffers, index, state.picture, surround, state.changed,
                             state.changed_count, state.changed_everywhere);
    } else if (state.changed_everywhere) {
        wayland_buffers_draw_surround(state.buffers, 0, surround);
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

// The compositor can take the next frame. What the window itself changed meanwhile (its frame's
// look, a present that found every buffer held) goes out now; otherwise the host hears of it.
void frame_done(void*, wl_callback* callback, std::uint32_t)
{
    wl_callback_destroy(callback);
    state.in_flight = nullptr;
    if (!commit_drawn(false)) {
        state.became_ready = state.report = true;
    }
}

void buffer_released() noexcept
{
    if (!commit_drawn(false)) {
        state.became_ready = state.report = true;
    }
}

void note_changed(const Rect* rects, std::size_t count) noexcept
{
    if (state.changed_everywhere) {
        return;
    }
    if (state.changed_count + count > WaylandWindow::max_changed) {
        change_everywhere();
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        state.changed[state.changed_count++] = rects[i];
    }
}

// After the scale or the configured state changed: the window is shown again at the new
// geometry, at once. Buffers that could not be made leave the window as it was.
void follow_geometry() noexcept
{
    if (state.configured && remake_buffers(nullptr)) {
        update_look();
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

void frame_button(void*, std::uint32_t serial, std::uint32_t button, bool pressed, int x,
                  int y) noexcept
{
    const FramePart part =
        frame_part_at(state.look.style, state.look.width, state.look.height, x, y);
    wl_seat* seat = state.globals.seat.seat;
    if (button == button_left && pressed) {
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
bool make_toplevel(const WindowRequest& request, std::string& error)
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
        error = "The window could not be made: " + wayland_failure_words(ENOMEM) + ".";
        return false;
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

// ---- Opening ----

bool fail(const std::string& reason, std::string& error) noexcept
{
    error = reason;
    if (state.in_flight != nullptr) {
        wl_callback_destroy(state.in_flight);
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

// Makes the toplevel and waits, within answer_bound_s, for its first configure, which says which
// frame the window has. False with the reason.
bool make_window(const WindowRequest& request, std::string& error)
{
    if (!make_surface(error) || !make_toplevel(request, error)) {
        return false;
    }
    if (!wayland_serve_until(state.connection, state.configured) || connection_failed()) {
        error = connection_failed() ? std::string(state.connection.lost)
                                    : "The Wayland compositor \"" + wayland_compositor_name() +
                                          "\" did not configure the window within " +
                                          std::to_string(answer_bound_s) + " seconds.";
        return false;
    }
    return true;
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
        if (!wayland_bind_globals(state.connection, state.globals, reason)) {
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
        const std::string title = frame_title(request.title);
        std::snprintf(state.title, sizeof state.title, "%s", title.c_str());
        if (!make_window(request, reason)) {
            return fail(reason, error);
        }
        // The buffers for the frame and state the first configure gave.
        if (!remake_buffers(&reason) && !(state.buffers.geometry == wanted_geometry())) {
            return fail(reason, error);
        }
        update_look();
    } catch (const std::bad_alloc&) {
        return fail("Out of memory.", error);
    }
    opened.frame_ms = frame_ms;
    return true;
}

// The picture at the window's size, whatever the scale or the state: its place in the first
// buffer, or the picture the buffers are drawn from as each commit goes out.
Framebuffer wayland_framebuffer() noexcept
{
    if (direct()) {
        return {picture_in_buffer(),
                static_cast<std::ptrdiff_t>(state.buffers.geometry.buffer_width) * 4};
    }
    return {state.picture, static_cast<std::ptrdiff_t>(state.picture_width) * 4};
}

// The last commit's frame is done, and a buffer is free to draw the next into (at scale 1 the
// one buffer, which the compositor copies from; scaled, the other of the two).
bool wayland_ready() noexcept
{
    if (!state.configured || !state.revealed || state.in_flight != nullptr) {
        return false;
    }
    if (direct() || state.shown < 0) {
        return true;
    }
    return !state.buffers.buffers[state.shown].held || !state.buffers.buffers[1 - state.shown].held;
}

void wayland_reveal() noexcept
{
    // The window was configured in open(): the first commit shows the picture as the host has
    // drawn it, in its frame. A failure to send it is the connection's end, which the next
    // wait() reports.
    state.revealed = true;
    change_everywhere();
    commit_drawn(false);
    if (wl_display_flush(state.connection.display) < 0 && errno != EAGAIN) {
        wayland_connection_ended(state.connection, errno);
    }
}

Events wayland_wait(int timeout_ms) noexcept
{
    Events events;
    if (wayland_serve(state.connection, state.wake_fd, timeout_ms, &state.report)) {
        std::uint64_t posts = 0;
        events.wake = read(state.wake_fd, &posts, sizeof posts) == sizeof posts;
    }
    events.close = state.close;
    state.close = false;
    events.ready = state.became_ready;
    state.became_ready = false;
    state.report = false;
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

bool wayland_show_box(const char* message) noexcept
{
    // Without a seat nobody could dismiss the box, and the program would wait for ever.
    if (state.connection.lost != nullptr || state.globals.seat.seat == nullptr) {
        return false;
    }
    for (;;) {
        // The window keeps answering the compositor while the box is up (pings, frame
        // callbacks, its own frame's buttons).
        switch (wayland_box_run(state.connection, state.globals, state.toplevel, message,
                                &state.close)) {
            case WaylandBoxEnd::dismissed:
                return true;
            case WaylandBoxEnd::failed:
                return false;
            case WaylandBoxEnd::stopped:
                break;
        }
        // A close request while the box is up is acted on at once; the box went with it.
        state.close = false;
        state.host.close_requested();
        // The program keeps its window: the box it was showing is shown again.
    }
}

bool wayland_show_box_without_window(const char* message) noexcept
{
    return wayland_box_alone(message);
}

}  // namespace

extern const Driver wayland_driver;
const Driver wayland_driver = {
    .name = "wayland",
    .open = wayland_open,
    .reveal = wayland_reveal,
    .wait = wayland_wait,
    .post_wake = wayland_post_wake,
    .framebuffer = wayland_framebuffer,
    .ready = wayland_ready,
    .show = wayland_show,
    .show_box = wayland_show_box,
    .show_box_without_window = wayland_show_box_without_window,
};

}  // namespace bgi::backend
