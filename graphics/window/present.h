// From the surface to a backend's framebuffer: damaged tiles become merged rectangles, and
// palette indices become the framebuffer's 32-bit pixels. Window thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "window/backend.h"

namespace bgi {

class Surface;

using Colors = std::uint32_t[16];

// Writes the pixels of every damaged tile into `framebuffer`, clears their damage, and appends
// the rectangles to show: neighbouring damaged tiles of one tile row go out as one rectangle.
// What lies beyond the framebuffer's size is neither written nor shown.
void copy_damage(Surface& surface, const backend::Framebuffer& framebuffer, const Colors& colors,
                 std::vector<backend::Rect>& rects) noexcept;

// Writes every pixel that fits into `framebuffer` and clears all damage.
void copy_all(Surface& surface, const backend::Framebuffer& framebuffer,
              const Colors& colors) noexcept;

// Sets every pixel of `framebuffer` to `color`.
void fill(const backend::Framebuffer& framebuffer, std::uint32_t color) noexcept;

}  // namespace bgi
