// The Wayland window's scale and geometry, its wl_shm buffers and its commits: each present is
// one commit, once the compositor has taken the last (its frame callback) and a buffer is free.
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <cstdint>
#include <cstring>

#include "platform/messages.h"
#include "platform/system_words.h"
#include "viewporter-client-protocol.h"
#include "window/wayland/wayland_window.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace bgi::backend::wayland {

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
bool detach_picture(platform::Failure& failure) noexcept
{
    if (state.picture != nullptr) {
        return true;
    }
    state.picture = static_cast<std::uint32_t*>(std::malloc(picture_bytes()));
    if (state.picture == nullptr) {
        return failure.set(message::wayland_pixels, "malloc", platform::system_words(ENOMEM).text);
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
bool remake_buffers(platform::Failure* failure) noexcept
{
    const WaylandGeometry wanted = wanted_geometry();
    if (wanted == state.buffers.geometry) {
        return false;
    }
    // The picture needs memory of its own while it moves out of the old first buffer, and for
    // as long as the buffers are scaled.
    platform::Failure reason;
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
        if (failure != nullptr) {
            *failure = reason;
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

}  // namespace bgi::backend::wayland
