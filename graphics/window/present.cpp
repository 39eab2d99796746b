#include "window/present.h"

#include <algorithm>
#include <cstddef>

#include "surface.h"

namespace bgi {

namespace {

std::uint32_t* row_of(const backend::Framebuffer& framebuffer, int y) noexcept
{
    // Pitch is in bytes: a backend's rows may carry padding beyond the surface's width.
    auto* bytes = reinterpret_cast<unsigned char*>(framebuffer.pixels);
    return reinterpret_cast<std::uint32_t*>(bytes +
                                            static_cast<std::ptrdiff_t>(y) * framebuffer.pitch);
}

// `rect` within both the surface and the framebuffer: a framebuffer the window system made
// smaller than the surface takes what fits, and nothing is written beyond it.
backend::Rect clipped(const Surface& surface, const backend::Framebuffer& framebuffer,
                      const backend::Rect& rect) noexcept
{
    const int right = std::min({rect.x + rect.w, surface.width(), framebuffer.width});
    const int bottom = std::min({rect.y + rect.h, surface.height(), framebuffer.height});
    const int x = std::max(rect.x, 0);
    const int y = std::max(rect.y, 0);
    return backend::Rect{x, y, std::max(right - x, 0), std::max(bottom - y, 0)};
}

void copy_rect(const Surface& surface, const backend::Framebuffer& framebuffer,
               const Colors& colors, const backend::Rect& whole) noexcept
{
    const backend::Rect rect = clipped(surface, framebuffer, whole);
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        std::uint32_t* out = row_of(framebuffer, y) + rect.x;
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            *out++ = colors[surface.pixel(x, y) & 15u];
        }
    }
}

}  // namespace

void copy_damage(Surface& surface, const backend::Framebuffer& framebuffer, const Colors& colors,
                 std::vector<backend::Rect>& rects) noexcept
{
    const int width = surface.width();
    const int height = surface.height();
    const int tile = Surface::tile_size;
    for (int ty = 0; ty < surface.tiles_y(); ++ty) {
        const int y = ty * tile;
        const int h = std::min(tile, height - y);
        bool run_open = false;
        for (int tx = 0; tx < surface.tiles_x(); ++tx) {
            if (!surface.take_tile(tx, ty)) {
                run_open = false;
                continue;
            }
            const int x = tx * tile;
            const backend::Rect rect =
                clipped(surface, framebuffer, backend::Rect{x, y, std::min(tile, width - x), h});
            if (rect.w == 0 || rect.h == 0) {
                run_open = false;
                continue;
            }
            copy_rect(surface, framebuffer, colors, rect);
            if (run_open) {
                rects.back().w += rect.w;
            } else {
                // Reserved by the caller for one rectangle per tile, so this never allocates
                // while the window is served.
                rects.push_back(rect);
                run_open = true;
            }
        }
    }
}

void copy_all(Surface& surface, const backend::Framebuffer& framebuffer,
              const Colors& colors) noexcept
{
    // Damage is taken first: a pixel drawn while the copy runs marks its tile again and goes out
    // with the next present.
    for (int ty = 0; ty < surface.tiles_y(); ++ty) {
        for (int tx = 0; tx < surface.tiles_x(); ++tx) {
            surface.take_tile(tx, ty);
        }
    }
    copy_rect(surface, framebuffer, colors, backend::Rect{0, 0, surface.width(), surface.height()});
}

void fill(const backend::Framebuffer& framebuffer, std::uint32_t color) noexcept
{
    for (int y = 0; y < framebuffer.height; ++y) {
        std::fill_n(row_of(framebuffer, y), framebuffer.width, color);
    }
}

}  // namespace bgi
