// The words of the "Error" box X11 and Wayland draw: a UTF-8 message turned into the 8-bit text
// the X server's core font (or the layer's own) draws, and broken into lines that fit the box.
// Pure functions, so they can be tried without a window system.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bgi::backend {

// How far the font advances for each 8-bit character; 0 where it has no glyph for it.
using BoxGlyphWidths = std::array<int, 256>;

// `message` (UTF-8) as Latin-1 the font can draw: line breaks kept (CR LF and CR as LF), tabs as
// spaces, and each character the font has no glyph for, each other control character and each
// malformed sequence as one '?'. Leading and trailing blank lines and spaces are dropped.
// Throws std::bad_alloc only.
std::string box_latin1(std::string_view message, const BoxGlyphWidths& widths);

// `text` (from box_latin1) as lines no wider than `max_width` pixels and no longer than the
// 255 bytes one text request carries, broken at spaces and inside a word only when the word alone
// is too wide. At most `max_lines` (at least one) lines: when text is left out, the last line
// shows "..." at its end. An empty text is one empty line. Throws std::bad_alloc only.
std::vector<std::string> box_lines(std::string_view text, const BoxGlyphWidths& widths,
                                   int max_width, std::size_t max_lines);

// The width of `text` in pixels.
int box_text_width(std::string_view text, const BoxGlyphWidths& widths) noexcept;

}  // namespace bgi::backend
