/*
 * Brings what was drawn on a surface into a framebuffer. take_damage gathers drawn tiles into the
 * held flags, which add up over calls until copy_held copies those tiles and clears them; copy_all
 * copies the whole picture and drops both kinds of mark. Pixels stay colour indices until
 * copy_rect looks them up.
 */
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

void copy_rect(const Surface& surface, const backend::Framebuffer& framebuffer,
               const Colors& colors, const backend::Rect& rect) noexcept
{
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        std::uint32_t* out = row_of(framebuffer, y) + rect.x;
        // The mask keeps the index within 0 to 15: a pixel value of 18 would take colour 2.
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            *out++ = colors[surface.pixel(x, y) & 15u];
        }
    }
}

}  // namespace

bool take_damage(Surface& surface, HeldTiles& held) noexcept
{
    bool found = false;
    std::size_t i = 0;
    for (int ty = 0; ty < surface.tiles_y(); ++ty) {
        for (int tx = 0; tx < surface.tiles_x(); ++tx, ++i) {
            if (surface.take_tile(tx, ty)) {
                // Set rather than counted: a tile drawn again before the next present is still
                // copied once.
                held[i] = 1;
                found = true;
            }
        }
    }
    return found;
}

// Rectangles are appended and rects is not emptied here, so one reserved place per tile is enough
// only if it arrives empty.
void copy_held(const Surface& surface, const backend::Framebuffer& framebuffer,
               const Colors& colors, HeldTiles& held, std::vector<backend::Rect>& rects) noexcept
{
    const int width = surface.width();
    const int height = surface.height();
    const int tile = Surface::tile_size;
    std::size_t i = 0;
    for (int ty = 0; ty < surface.tiles_y(); ++ty) {
        const int y = ty * tile;
        // The last row is cut to the surface: with 32-pixel tiles and a height of 350, row 10
        // starts at 320 and is 30 high.
        const int h = std::min(tile, height - y);
        bool run_open = false;
        for (int tx = 0; tx < surface.tiles_x(); ++tx, ++i) {
            if (held[i] == 0) {
                run_open = false;
                continue;
            }
            held[i] = 0;
            const int x = tx * tile;
            const backend::Rect rect{x, y, std::min(tile, width - x), h};
            copy_rect(surface, framebuffer, colors, rect);
            if (run_open) {
                // Neighbours in a row merge: held tiles 2, 3 and 5 give one rectangle two tiles
                // wide from tile 2, and another for tile 5.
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

void copy_all(Surface& surface, const backend::Framebuffer& framebuffer, const Colors& colors,
              HeldTiles& held) noexcept
{
    // Damage is taken first: a pixel drawn while the copy runs marks its tile again and goes out
    // with the next present.
    for (int ty = 0; ty < surface.tiles_y(); ++ty) {
        for (int tx = 0; tx < surface.tiles_x(); ++tx) {
            surface.take_tile(tx, ty);
        }
    }
    std::fill(held.begin(), held.end(), std::uint8_t{0});
    copy_rect(surface, framebuffer, colors, backend::Rect{0, 0, surface.width(), surface.height()});
}

void fill(const backend::Framebuffer& framebuffer, int width, int height,
          std::uint32_t color) noexcept
{
    for (int y = 0; y < height; ++y) {
        // Only width pixels a row are written; padding up to the pitch keeps its content.
        std::fill_n(row_of(framebuffer, y), width, color);
    }
}

}  // namespace bgi
