// The star as a window icon, for window systems that take one from the program (X11's
// _NET_WM_ICON): the same picture the desktop entry's icons show.
#pragma once

#include <cstdint>

namespace bgi::backend {

inline constexpr int program_icon_size = 48;

// ARGB words, rows top to bottom. Drawn from the golden picture by packaging/make_icons.py.
inline constexpr std::uint32_t program_icon_pixels[program_icon_size * program_icon_size] = {
#include "window/icon/program_icon_pixels.inc"
};

}  // namespace bgi::backend
