// From the surface to a backend's framebuffer: damaged tiles become merged rectangles, and
// palette indices become the framebuffer's 32-bit pixels. Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "window/backend.h"

namespace bgi {

class Surface;

using Colors = std::uint32_t[16];

// Tiles whose damage was taken from the surface and not yet shown: one flag a tile, row by row.
using HeldTiles = std::vector<std::uint8_t>;

// Takes the surface's damage into `held` (sized for the surface's tiles); true when any tile had
// new damage. A pixel drawn after its tile was taken marks the tile again.
bool take_damage(Surface& surface, HeldTiles& held) noexcept;

// Writes the pixels of every held tile into `framebuffer` (the surface's size), releases them,
// and appends the rectangles to show: neighbouring held tiles of one tile row go out as one
// rectangle.
void copy_held(const Surface& surface, const backend::Framebuffer& framebuffer,
               const Colors& colors, HeldTiles& held, std::vector<backend::Rect>& rects) noexcept;

// Writes every pixel into `framebuffer` and takes all damage, releasing what was held.
void copy_all(Surface& surface, const backend::Framebuffer& framebuffer, const Colors& colors,
              HeldTiles& held) noexcept;

// Sets every pixel of a width x height `framebuffer` to `color`.
void fill(const backend::Framebuffer& framebuffer, int width, int height,
          std::uint32_t color) noexcept;

}  // namespace bgi
