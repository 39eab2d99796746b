#include "window/wayland/wayland_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "window/wayland/wayland_connection.h"

namespace bgi::backend {

namespace {

std::size_t frame_bytes(const WaylandBuffers& buffers) noexcept
{
    return static_cast<std::size_t>(wayland_buffers_pitch(buffers)) *
           static_cast<std::size_t>(buffers.height);
}

void released(void* data, wl_buffer*)
{
    static_cast<WaylandBuffer*>(data)->held = false;
}

constexpr wl_buffer_listener buffer_listener = {released};

bool make_buffer(WaylandBuffers& buffers, int index) noexcept
{
    WaylandBuffer& made = buffers.buffers[index];
    const std::size_t offset = frame_bytes(buffers) * static_cast<std::size_t>(index);
    made.buffer = wl_shm_pool_create_buffer(
        buffers.pool, static_cast<std::int32_t>(offset), buffers.width, buffers.height,
        static_cast<std::int32_t>(wayland_buffers_pitch(buffers)), WL_SHM_FORMAT_XRGB8888);
    if (made.buffer == nullptr) {
        return false;
    }
    made.pixels =
        reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(buffers.memory) + offset);
    made.held = false;
    made.behind_count = 0;
    made.behind_everywhere = true;  // a new buffer holds none of the picture
    wl_buffer_add_listener(made.buffer, &buffer_listener, &made);
    return true;
}

void copy_rect(const WaylandBuffers& buffers, const std::uint32_t* from, std::uint32_t* to,
               const Rect& rect) noexcept
{
    const std::ptrdiff_t pitch = buffers.width;
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        const std::ptrdiff_t start = y * pitch + rect.x;
        std::memcpy(to + start, from + start, static_cast<std::size_t>(rect.w) * 4);
    }
}

}  // namespace

bool wayland_buffers_create(WaylandBuffers& buffers, wl_display* display, wl_shm* shm, int width,
                            int height, std::string& error) noexcept
{
    buffers = {};
    buffers.width = width;
    buffers.height = height;
    // The pool's size is a 32-bit number on the wire: a window whose two pictures need more
    // cannot be shown this way.
    const std::uint64_t pool_bytes = std::uint64_t{4} * static_cast<std::uint64_t>(width) *
                                     static_cast<std::uint64_t>(height) * 2;
    if (pool_bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        error = "The window is too large to share with the Wayland compositor: its pixels take " +
                std::to_string(pool_bytes) + " bytes, and at most " +
                std::to_string(std::numeric_limits<std::int32_t>::max()) + " can be shared.";
        buffers = {};
        return false;
    }
    buffers.memory_bytes = static_cast<std::size_t>(pool_bytes);
    // Pages are taken only as they are written: the second buffer's half costs nothing until a
    // second buffer is needed.
    const int fd = memfd_create("hexstar-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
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
                buffers.memory = nullptr;
            }
        }
    }
    const int why = errno;
    if (buffers.memory == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        error = std::string("The window's pixels could not be allocated (") + step +
                "): " + wayland_failure_words(why) + ".";
        wayland_buffers_destroy(buffers);
        return false;
    }
    // libwayland sends a copy of the descriptor; the mapping outlives this one, which would
    // only take up one of the process's descriptors.
    buffers.pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(buffers.memory_bytes));
    close(fd);
    const int shared = wl_display_get_error(display);
    if (buffers.pool == nullptr || shared != 0 || !make_buffer(buffers, 0)) {
        error = std::string("The window's pixels could not be shared with the compositor: ") +
                wayland_failure_words(shared != 0 ? shared : ENOMEM) + ".";
        wayland_buffers_destroy(buffers);
        return false;
    }
    return true;
}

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
    buffers = {};
}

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
    if (taken.held) {
        return -1;
    }
    const std::uint32_t* latest = buffers.buffers[shown].pixels;
    if (taken.behind_everywhere) {
        std::memcpy(taken.pixels, latest, frame_bytes(buffers));
    } else {
        for (std::size_t i = 0; i < taken.behind_count; ++i) {
            copy_rect(buffers, latest, taken.pixels, taken.behind[i]);
        }
    }
    taken.behind_count = 0;
    taken.behind_everywhere = false;
    return other;
}

void wayland_buffers_attached(WaylandBuffers& buffers, int index, const Rect* changed,
                              std::size_t count, bool everywhere) noexcept
{
    buffers.buffers[index].held = true;
    WaylandBuffer& other = buffers.buffers[1 - index];
    if (other.buffer == nullptr || other.behind_everywhere) {
        return;
    }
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
