/*
 * Finds glyphs in two steps, byte to index and index to bitmap, so that bytes without a glyph
 * share entry 0.
 */
#include "window/font/font.h"

namespace bgi::backend {

namespace {

#include "window/font/font_glyphs.inc"

static_assert(sizeof font_glyph_rows[0] == font_height, "one byte a row, font_height rows");

}  // namespace

const std::uint8_t* font_glyph(unsigned char c) noexcept
{
    return font_glyph_rows[font_glyph_of_byte[c]];
}

bool font_has_glyph(unsigned char c) noexcept
{
    return font_glyph_of_byte[c] != 0;
}

}  // namespace bgi::backend
