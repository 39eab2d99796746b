/*
 * Keeps up to two images of a window in one shared memory pool, drawn from a picture and the
 * surround about it. wayland_geometry gives the layout from which wayland_buffers_create makes the
 * pool, the maps from buffer to surface pixels and the first buffer. For each frame,
 * wayland_buffers_take picks a buffer, wayland_buffers_draw brings it up to date, and
 * wayland_buffers_attached marks it held and notes for the other what that one now lacks. The
 * compositor's release event ends the hold.
 */
#include "window/wayland/wayland_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include "window/wayland/wayland_client.h"  // before any protocol header

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/messages.h"
#include "platform/system_words.h"
#include "window/pixel_scale.h"
#include "window/wayland/wayland_connection.h"

namespace bgi::backend {

namespace {

// Four bytes a pixel with no padding between rows: 800 by 600 takes 1920000. Widened before
// multiplying, so the product is not computed in int.
std::size_t frame_bytes(const WaylandGeometry& geometry) noexcept
{
    return std::size_t{4} * static_cast<std::size_t>(geometry.buffer_width) *
           static_cast<std::size_t>(geometry.buffer_height);
}

#ifdef MADV_POPULATE_WRITE
constexpr int populate_write = MADV_POPULATE_WRITE;
#else
constexpr int populate_write = 23;  // Linux 5.14's value, where the C library predates it
#endif

void released(void* data, wl_buffer*)
{
    auto* buffer = static_cast<WaylandBuffer*>(data);
    // Cleared before the callback, which may then find the buffer free to take.
    buffer->held = false;
    if (buffer->on_release != nullptr) {
        buffer->on_release();
    }
}

constexpr wl_buffer_listener buffer_listener = {released};

// Places image `index` in the pool: at 800 by 600, the first at byte 0 and the second at 1920000.
// The offset fits 32 bits because wayland_buffers_create has bounded the whole pool. On failure
// `buffer` stays null, so a later wayland_buffers_take tries again.
bool make_buffer(WaylandBuffers& buffers, int index) noexcept
{
    WaylandBuffer& made = buffers.buffers[index];
    const WaylandGeometry& geometry = buffers.geometry;
    const std::size_t offset = frame_bytes(geometry) * static_cast<std::size_t>(index);
    made.buffer = wl_shm_pool_create_buffer(buffers.pool, static_cast<std::int32_t>(offset),
                                            geometry.buffer_width, geometry.buffer_height,
                                            geometry.buffer_width * 4, WL_SHM_FORMAT_XRGB8888);
    if (made.buffer == nullptr) {
        return false;
    }
    made.pixels =
        reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(buffers.memory) + offset);
    made.held = false;
    made.on_release = buffers.on_release;
    made.behind_count = 0;
    made.behind_everywhere = true;  // a new buffer holds none of the picture
    // The listener keeps the address of `made`: if the struct is moved, wayland_buffers_adopt must
    // set it anew.
    wl_buffer_add_listener(made.buffer, &buffer_listener, &made);
    return true;
}

// Draws the buffer pixels of `area` from the picture and the surround (only the surround's where
// `picture` is null). Rows that show the same surface row as the one above are copies of it.
void draw_area(const WaylandBuffers& buffers, std::uint32_t* pixels, const std::uint32_t* picture,
               const WaylandSurround& surround, const Rect& area) noexcept
{
    const WaylandGeometry& geometry = buffers.geometry;
    const std::ptrdiff_t pitch = geometry.buffer_width;
    const int* columns = buffers.surface_columns;
    const int area_end = area.x + area.w;
    // Columns only grow: a row is the surround's on the left, the picture's, the surround's on
    // the right.
    const int picture_begin = std::clamp(buffers.picture_column_begin, area.x, area_end);
    // Clamped from picture_begin, so an area beside the picture gives an empty span, not a
    // negative one. With the picture in columns 10 to 90, an area from 0 to 5 gives 5 and 5, and
    // the left surround covers it all; one from 95 to 100 gives 95 and 95, and the right does.
    const int picture_end = std::clamp(buffers.picture_column_end, picture_begin, area_end);
    // The surround is asked in surface coordinates, so what it draws scales with the buffer.
    const auto draw_surround = [&](std::uint32_t* row, int surface_row, int from, int to) {
        for (int x = from; x < to; ++x) {
            row[x] = surround.pixel(surround.context, columns[x], surface_row);
        }
    };
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::uint32_t* row = pixels + y * pitch;
        const int surface_row = buffers.surface_rows[y];
        // The area's first row is always drawn, as the row above it may be out of date. Without a
        // picture no row is copied: the copy would overwrite picture columns that this call must
        // leave alone. Where the map holds 0, 0, 1, 1, the second and fourth rows are copies.
        if (y > area.y && buffers.surface_rows[y - 1] == surface_row && picture != nullptr) {
            std::memcpy(row + area.x, row + area.x - pitch, static_cast<std::size_t>(area.w) * 4);
            continue;
        }
        // A row above or below the picture is the surround's over its full width.
        const int picture_row = surface_row - geometry.picture_y;
        if (picture_row < 0 || picture_row >= geometry.picture_height) {
            draw_surround(row, surface_row, area.x, area_end);
            continue;
        }
        draw_surround(row, surface_row, area.x, picture_begin);
        draw_surround(row, surface_row, picture_end, area_end);
        if (picture == nullptr || picture_begin == picture_end) {
            continue;
        }
        const std::uint32_t* in =
            picture + static_cast<std::ptrdiff_t>(picture_row) * geometry.picture_width;
        const int first = columns[picture_begin];
        // Compares the surface columns spanned with the buffer columns: for columns 10, 11, 12, 13
        // both differences are 3, so one copy serves; for 10, 10, 11, 11 they are 1 and 3, and the
        // loop below repeats pixels.
        if (columns[picture_end - 1] - first == picture_end - 1 - picture_begin) {
            // Every pixel the next picture column (an unscaled buffer, the common case): one copy.
            std::memcpy(row + picture_begin, in + (first - geometry.picture_x),
                        static_cast<std::size_t>(picture_end - picture_begin) * 4);
            continue;
        }
        for (int x = picture_begin; x < picture_end; ++x) {
            row[x] = in[columns[x] - geometry.picture_x];
        }
    }
}

Rect whole_buffer(const WaylandGeometry& geometry) noexcept
{
    return Rect{0, 0, geometry.buffer_width, geometry.buffer_height};
}

}  // namespace

// Centres the framed picture in the window, which is never smaller than it, so the spare space is
// not negative. A 640 by 480 picture with a top inset of 30, in 800 by 600 at scale 150, is framed
// as 640 by 510: picture_x is 160 / 2 = 80, picture_y is 30 + 90 / 2 = 75, and the buffer is 1000
// by 750. An odd spare pixel goes to the right or the bottom.
WaylandGeometry wayland_geometry(int picture_width, int picture_height, const WaylandInsets& insets,
                                 int width, int height, int scale120) noexcept
{
    WaylandGeometry geometry;
    const int framed_width = picture_width + insets.left + insets.right;
    const int framed_height = picture_height + insets.top + insets.bottom;
    geometry.width = std::max(width, framed_width);
    geometry.height = std::max(height, framed_height);
    geometry.picture_x = insets.left + (geometry.width - framed_width) / 2;
    geometry.picture_y = insets.top + (geometry.height - framed_height) / 2;
    geometry.picture_width = picture_width;
    geometry.picture_height = picture_height;
    // 120 stands for a scale of 1: a smaller one is raised to it, so the buffer is not smaller
    // than the surface.
    geometry.scale120 = std::max(scale120, 120);
    // As the compositor sizes a viewport's buffer at a fractional scale: rounded to the nearest.
    const PixelScale scale = PixelScale::from_120ths(geometry.scale120);
    geometry.buffer_width = device_size(geometry.width, scale);
    geometry.buffer_height = device_size(geometry.height, scale);
    return geometry;
}

// Moves the rectangle from picture to surface coordinates before scaling: with the picture at (80,
// 75), a change at (10, 20) lies at (90, 95) on the surface.
Rect wayland_buffer_rect(const WaylandGeometry& geometry, const Rect& picture_rect) noexcept
{
    const Rect on_surface{geometry.picture_x + picture_rect.x, geometry.picture_y + picture_rect.y,
                          picture_rect.w, picture_rect.h};
    return device_rect(on_surface, PixelScale::from_120ths(geometry.scale120), geometry.width,
                       geometry.height, geometry.buffer_width, geometry.buffer_height);
}

// Overwrites `buffers` without releasing what it held, so it must come in empty. On success only
// the first buffer exists; on failure everything taken so far is given back and `buffers` is empty
// again.
bool wayland_buffers_create(WaylandBuffers& buffers, wl_display* display, wl_shm* shm,
                            const WaylandGeometry& geometry, platform::Failure& failure) noexcept
{
    buffers = {};
    buffers.geometry = geometry;
    // The pool's size is a 32-bit number on the wire: a window whose two pictures need more
    // cannot be shown this way.
    const std::uint64_t pool_bytes = std::uint64_t{4} *
                                     static_cast<std::uint64_t>(geometry.buffer_width) *
                                     static_cast<std::uint64_t>(geometry.buffer_height) * 2;
    // 16384 by 16384 needs 2147483648 bytes, one more than the limit; 3840 by 2160 needs 66355200
    // and passes.
    if (pool_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        buffers = {};
        return failure.set(message::wayland_too_large, static_cast<unsigned long long>(pool_bytes),
                           std::numeric_limits<std::int32_t>::max());
    }
    buffers.memory_bytes = static_cast<std::size_t>(pool_bytes);
    // Pages are taken only as they are written: the second buffer's half costs nothing until a
    // second buffer is needed.
    const int fd = memfd_create("hexstar-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // `step` names the call under way, so the failure below can say which one did not succeed.
    const char* step = "memfd_create";
    if (fd >= 0) {
        step = "ftruncate";
        if (ftruncate(fd, static_cast<off_t>(buffers.memory_bytes)) == 0) {
            // The size is final: the compositor may rely on the pages staying there.
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
            step = "mmap";
            buffers.memory =
                mmap(nullptr, buffers.memory_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (buffers.memory == MAP_FAILED) {
                // MAP_FAILED is not null, while the checks below and wayland_buffers_destroy take
                // null for "not mapped".
                buffers.memory = nullptr;
            } else {
                // The first buffer is written whole before it is shown: its pages are taken in
                // one call rather than one fault each. Where the kernel cannot (before 5.14),
                // the faults take them as before.
                madvise(buffers.memory, frame_bytes(geometry), populate_write);
            }
        }
    }
    // Read before a later call can change it. Where the mapping succeeded the value means nothing,
    // and ENOMEM replaces it for the malloc.
    int why = errno;
    const std::size_t map_entries = static_cast<std::size_t>(geometry.buffer_width) +
                                    static_cast<std::size_t>(geometry.buffer_height);
    if (buffers.memory != nullptr) {
        step = "malloc";
        // One block for both maps, the columns first and the rows behind them, freed through
        // surface_columns alone.
        buffers.surface_columns = static_cast<int*>(std::malloc(map_entries * sizeof(int)));
        why = ENOMEM;
    }
    // Null after any failure above, since the maps are allocated only once the memory is mapped.
    if (buffers.surface_columns == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        wayland_buffers_destroy(buffers);
        return failure.set(message::wayland_pixels, step, platform::system_words(why).text);
    }
    buffers.surface_rows = buffers.surface_columns + geometry.buffer_width;
    const PixelScale scale = PixelScale::from_120ths(geometry.scale120);
    // Entry x of a map is the surface column (or row) that buffer column (or row) x shows.
    map_device_axis(buffers.surface_columns, geometry.buffer_width, geometry.width, scale);
    map_device_axis(buffers.surface_rows, geometry.buffer_height, geometry.height, scale);
    const int* columns = buffers.surface_columns;
    const int* columns_end = columns + geometry.buffer_width;
    // The buffer columns that show the picture, end excluded, found by binary search as the map
    // never decreases. For a map of 0, 0, 1, 1, 2, 2, 3, 3 and a picture at 1 that is 2 wide, they
    // begin at 2 and end at 6.
    buffers.picture_column_begin =
        static_cast<int>(std::lower_bound(columns, columns_end, geometry.picture_x) - columns);
    buffers.picture_column_end = static_cast<int>(
        std::lower_bound(columns, columns_end, geometry.picture_x + geometry.picture_width) -
        columns);
    // libwayland sends a copy of the descriptor; the mapping outlives this one, which would
    // only take up one of the process's descriptors.
    buffers.pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(buffers.memory_bytes));
    close(fd);
    // Creating a proxy does not wait for the compositor, so a pool that is not null proves little:
    // an error the connection already has is read from the display, and it is the one reported.
    const int shared = wl_display_get_error(display);
    if (buffers.pool == nullptr || shared != 0 || !make_buffer(buffers, 0)) {
        wayland_buffers_destroy(buffers);
        return failure.set(message::wayland_share,
                           platform::system_words(shared != 0 ? shared : ENOMEM).text);
    }
    return true;
}

// For a WaylandBuffers copied to its lasting place: the release listener still has the address of
// the old WaylandBuffer, so it is pointed at the new one. The callback is also kept in `buffers`
// for a second buffer made later.
void wayland_buffers_adopt(WaylandBuffers& buffers, void (*on_release)() noexcept) noexcept
{
    buffers.on_release = on_release;
    for (WaylandBuffer& buffer : buffers.buffers) {
        buffer.on_release = on_release;
        if (buffer.buffer != nullptr) {
            wl_buffer_set_user_data(buffer.buffer, &buffer);
        }
    }
}

// Takes a set built only in part, since each member is tested or may be null. The reset makes a
// second call harmless.
void wayland_buffers_destroy(WaylandBuffers& buffers) noexcept
{
    for (WaylandBuffer& buffer : buffers.buffers) {
        if (buffer.buffer != nullptr) {
            wl_buffer_destroy(buffer.buffer);
        }
    }
    if (buffers.pool != nullptr) {
        wl_shm_pool_destroy(buffers.pool);
    }
    if (buffers.memory != nullptr) {
        munmap(buffers.memory, buffers.memory_bytes);
    }
    std::free(buffers.surface_columns);
    buffers = {};
}

// The index of a buffer that may be drawn on, or -1 where both are held or the second cannot be
// made. A negative `shown` means none has been shown yet. The shown buffer is used again once
// released, so a compositor that releases promptly never causes the second to be made.
int wayland_buffers_take(WaylandBuffers& buffers, int shown) noexcept
{
    if (shown < 0) {
        return 0;
    }
    if (!buffers.buffers[shown].held) {
        return shown;
    }
    const int other = 1 - shown;
    WaylandBuffer& taken = buffers.buffers[other];
    if (taken.buffer == nullptr && !make_buffer(buffers, other)) {
        return -1;
    }
    return taken.held ? -1 : other;
}

// Brings one buffer up to date: first what it missed while the other was shown, then what is new.
// Both lists are drawn from the present picture, so their order and overlaps do not matter. The
// rectangles are in picture pixels: a change of the surround needs `everywhere`.
void wayland_buffers_draw(WaylandBuffers& buffers, int index, const std::uint32_t* picture,
                          const WaylandSurround& surround, const Rect* changed, std::size_t count,
                          bool everywhere) noexcept
{
    WaylandBuffer& drawn = buffers.buffers[index];
    const WaylandGeometry& geometry = buffers.geometry;
    if (everywhere || drawn.behind_everywhere) {
        draw_area(buffers, drawn.pixels, picture, surround, whole_buffer(geometry));
    } else {
        using Rects = std::pair<const Rect*, std::size_t>;
        for (const auto& [rects, rect_count] :
             {Rects{drawn.behind, drawn.behind_count}, Rects{changed, count}}) {
            for (std::size_t i = 0; i < rect_count; ++i) {
                draw_area(buffers, drawn.pixels, picture, surround,
                          wayland_buffer_rect(geometry, rects[i]));
            }
        }
    }
    drawn.behind_count = 0;
    drawn.behind_everywhere = false;
}

// Leaves the picture's pixels as they are, and so also the record of what the buffer is behind by.
void wayland_buffers_draw_surround(WaylandBuffers& buffers, int index,
                                   const WaylandSurround& surround) noexcept
{
    draw_area(buffers, buffers.buffers[index].pixels, nullptr, surround,
              whole_buffer(buffers.geometry));
}

// To be called for each buffer shown, with the same changes as it was drawn with: one left out
// would stay stale in the other buffer.
void wayland_buffers_attached(WaylandBuffers& buffers, int index, const Rect* changed,
                              std::size_t count, bool everywhere) noexcept
{
    buffers.buffers[index].held = true;
    WaylandBuffer& other = buffers.buffers[1 - index];
    // Nothing to note for a buffer not yet made, which starts behind everywhere, or for one that
    // will be drawn whole anyway.
    if (other.buffer == nullptr || other.behind_everywhere) {
        return;
    }
    // When the list cannot take all the new rectangles, it is given up for a whole redraw, so no
    // change is lost.
    if (everywhere || other.behind_count + count > WaylandBuffer::max_behind) {
        other.behind_everywhere = true;
        other.behind_count = 0;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        other.behind[other.behind_count++] = changed[i];
    }
}

}  // namespace bgi::backend
