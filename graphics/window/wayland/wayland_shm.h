// The window's pixels: XRGB8888 wl_shm buffers in one memfd, mapped here and shared as one pool,
// drawn from the picture the host writes (a plain array of the window's logical size, never
// shared) and from what surrounds it on the surface: the layer's own frame, and black where the
// compositor made the window larger than the picture (fullscreen, maximised). A buffer is drawn
// at the output's scale, each buffer pixel from the surface pixel its centre lies in.
//
// One buffer serves while the compositor gives it back before the next picture is drawn; a second
// is made only when drawing continues while the compositor still holds the first. Each buffer
// remembers which rectangles of the picture changed since it was last drawn, and draws them
// before it is attached again. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "window/backend.h"

struct wl_buffer;
struct wl_display;
struct wl_shm;
struct wl_shm_pool;

namespace bgi::backend {

// How the picture lies in the buffers.
struct WaylandGeometry {
    int width =
        0;  // the surface, in surface pixels: the picture and its frame, or more where forced
    int height = 0;
    int picture_x = 0;  // the picture's top-left corner on the surface
    int picture_y = 0;
    int picture_width = 0;
    int picture_height = 0;
    // Buffer pixels per surface pixel, in 120ths as wp_fractional_scale_v1 says it: 120 is one.
    // A whole multiple of 120 is a buffer scale; any other is drawn through a viewport.
    int scale120 = 120;
    int buffer_width = 0;  // the buffer's size in its own pixels
    int buffer_height = 0;

    bool fractional() const noexcept { return scale120 % 120 != 0; }
    friend bool operator==(const WaylandGeometry&, const WaylandGeometry&) = default;
};

// Room kept around the picture on the surface (the frame), in surface pixels.
struct WaylandInsets {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The geometry of a picture of picture_width x picture_height with `insets` around it, on a
// surface of width x height (at least that much), the picture centred in what the insets leave,
// at `scale120`.
WaylandGeometry wayland_geometry(int picture_width, int picture_height, const WaylandInsets& insets,
                                 int width, int height, int scale120) noexcept;

// What a surface shows off the picture: the colour of surface pixel (x, y).
struct WaylandSurround {
    std::uint32_t (*pixel)(const void* context, int x, int y) noexcept = nullptr;
    const void* context = nullptr;
};

// The buffer pixels a rectangle of the picture covers.
Rect wayland_buffer_rect(const WaylandGeometry& geometry, const Rect& picture_rect) noexcept;

struct WaylandBuffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool held = false;  // attached, and not yet released by the compositor
    void (*on_release)() noexcept = nullptr;
    // Where this buffer's pixels are behind the picture, until it is drawn again.
    static constexpr std::size_t max_behind = 32;
    Rect behind[max_behind] = {};
    std::size_t behind_count = 0;
    bool behind_everywhere = false;
};

struct WaylandBuffers {
    WaylandGeometry geometry;
    void* memory = nullptr;
    std::size_t memory_bytes = 0;
    wl_shm_pool* pool = nullptr;
    // For each buffer column and row, the surface's column or row it shows.
    int* surface_columns = nullptr;
    int* surface_rows = nullptr;
    // The buffer columns that show the picture: from begin up to end.
    int picture_column_begin = 0;
    int picture_column_end = 0;
    WaylandBuffer buffers[2] = {};
    void (*on_release)() noexcept = nullptr;  // called when the compositor releases a buffer
};

// The memfd room for two buffers of `geometry`, shared with the compositor as one pool, and the
// first buffer. False with the reason, nothing left: the window is too large for a pool, or the
// memory or its sharing failed (`display` says whether sending the pool did).
bool wayland_buffers_create(WaylandBuffers& buffers, wl_display* display, wl_shm* shm,
                            const WaylandGeometry& geometry, platform::Failure& failure) noexcept;

// Where `buffers` is now, with `on_release` called whenever the compositor releases one of them:
// after they were made, or copied to another place.
void wayland_buffers_adopt(WaylandBuffers& buffers, void (*on_release)() noexcept) noexcept;

void wayland_buffers_destroy(WaylandBuffers& buffers) noexcept;

// A buffer the compositor does not hold, preferring `shown` (the one attached last; -1: none), or
// -1 when it holds every buffer.
int wayland_buffers_take(WaylandBuffers& buffers, int shown) noexcept;

// Draws into buffer `index`, from `picture` (geometry.picture_width pixels a row), the
// rectangles of the picture that changed (all of the buffer, the surround too, when
// `everywhere`) and those it was behind in.
void wayland_buffers_draw(WaylandBuffers& buffers, int index, const std::uint32_t* picture,
                          const WaylandSurround& surround, const Rect* changed, std::size_t count,
                          bool everywhere) noexcept;

// Draws the surround alone into buffer `index`: every buffer pixel off the picture.
void wayland_buffers_draw_surround(WaylandBuffers& buffers, int index,
                                   const WaylandSurround& surround) noexcept;

// After buffer `index` was attached with these rectangles changed (all of it when `everywhere`):
// the other buffer is behind there.
void wayland_buffers_attached(WaylandBuffers& buffers, int index, const Rect* changed,
                              std::size_t count, bool everywhere) noexcept;

}  // namespace bgi::backend
