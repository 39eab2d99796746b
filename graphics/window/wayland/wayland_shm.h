// The window's pixels: XRGB8888 wl_shm buffers in one memfd, mapped here and shared as one pool.
// One buffer serves while the compositor gives it back before the next picture is drawn; a
// second is made only when drawing continues while the compositor still holds the first. Each
// buffer remembers which rectangles of the picture changed in the other one since, and catches
// up on them before it is drawn into again. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "window/backend.h"

struct wl_buffer;
struct wl_display;
struct wl_shm;
struct wl_shm_pool;

namespace bgi::backend {

struct WaylandBuffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool held = false;  // attached, and not yet released by the compositor
    // Where this buffer's pixels are behind the picture, until it is drawn into again.
    static constexpr std::size_t max_behind = 32;
    Rect behind[max_behind] = {};
    std::size_t behind_count = 0;
    bool behind_everywhere = false;
};

struct WaylandBuffers {
    void* memory = nullptr;
    std::size_t memory_bytes = 0;
    wl_shm_pool* pool = nullptr;
    int width = 0;
    int height = 0;
    WaylandBuffer buffers[2] = {};
};

// The memfd room for two buffers, shared with the compositor as one pool, and the first buffer.
// False with the reason, nothing left: the window is too large for a pool, or the memory or its
// sharing failed (`display` says whether sending the pool did).
bool wayland_buffers_create(WaylandBuffers& buffers, wl_display* display, wl_shm* shm, int width,
                            int height, std::string& error) noexcept;

void wayland_buffers_destroy(WaylandBuffers& buffers) noexcept;

// The buffer to draw the next picture into, given the one shown last (-1: none yet), caught up
// with the picture; -1 when the compositor holds every buffer.
int wayland_buffers_take(WaylandBuffers& buffers, int shown) noexcept;

// After buffer `index` was attached with these rectangles changed (all of it when `everywhere`):
// the other buffer is behind there.
void wayland_buffers_attached(WaylandBuffers& buffers, int index, const Rect* changed,
                              std::size_t count, bool everywhere) noexcept;

inline std::ptrdiff_t wayland_buffers_pitch(const WaylandBuffers& buffers) noexcept
{
    return static_cast<std::ptrdiff_t>(buffers.width) * 4;
}

}  // namespace bgi::backend
