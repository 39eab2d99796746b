// The layer's own bitmap font, for text a driver draws itself where the window system has no
// font to offer: Terminus Font Bold 8 x 16, its Latin-1 characters taken from Debian's console
// font by packaging/make_font.py.
#pragma once

#include <cstdint>

namespace bgi::backend {

inline constexpr int font_width = 8;  // every glyph's advance and width, in pixels
inline constexpr int font_height = 16;

// The glyph's rows, top first, one byte a row, bit 7 the leftmost pixel; Latin-1 byte `c`.
// A byte the font has no glyph for (and the C0/C1 controls) gives the replacement glyph.
const std::uint8_t* font_glyph(unsigned char c) noexcept;

// False where font_glyph gives the replacement.
bool font_has_glyph(unsigned char c) noexcept;

}  // namespace bgi::backend
