/*
 * Works out the layout and the pixels of the window frame drawn on the client's side, from values
 * passed in and constants alone. frame_insets says how much room the frame takes, frame_part_at
 * maps a pointer position to a part, and frame_pixel colours one pixel at a time. The title passes
 * through frame_title first, since frame_pixel treats each byte as one character cell. Hit test
 * and drawing both count buttons from the right edge, so a change to the button layout has to be
 * made in both.
 */
#include "window/wayland/wayland_frame.h"

#include <cstddef>

#include "window/font/font.h"

namespace bgi::backend {

namespace {

struct FrameColours {
    // Also fills the border and the ground behind the buttons' signs.
    std::uint32_t bar;
    std::uint32_t ink;  // the title and the buttons' signs
};

constexpr FrameColours active_colours = {0xff2e3436u, 0xffffffffu};
constexpr FrameColours inactive_colours = {0xff585c5eu, 0xffb8bcbeu};

// The buttons' signs, in a square of this many pixels centred on the button.
constexpr int sign_size = 10;

// A byte the font draws as its replacement glyph.
constexpr unsigned char replacement = 0x7f;

int border_of(const FrameStyle& style) noexcept
{
    // A border counts only together with a title bar: without one, style.border may still be true
    // and the width is 0.
    return style.title_bar && style.border ? frame_border : 0;
}

int buttons_of(const FrameStyle& style) noexcept
{
    return style.minimise ? 2 : 1;
}

// Whether pixel (x, y) of a button's square (0 to sign_size - 1 each way) is its sign's.
bool on_close_sign(int x, int y) noexcept
{
    // Two diagonals, each two pixels wide: row 0 lights x = 0, 1 and 9, row 5 lights x = 4, 5 and
    // 6.
    return x == y || x == y + 1 || x + y == sign_size - 1 || x + y == sign_size;
}

bool on_minimise_sign(int, int y) noexcept
{
    return y >= sign_size - 2;
}

}  // namespace

FrameInsets frame_insets(const FrameStyle& style) noexcept
{
    if (!style.title_bar) {
        return {};
    }
    const int border = border_of(style);
    return {border, border + frame_title_height, border, border};
}

FramePart frame_part_at(const FrameStyle& style, int width, int, int x, int y) noexcept
{
    const int border = border_of(style);
    // With a border the bar is rows 1 to 24. Border pixels and the content both give none.
    if (!style.title_bar || y < border || y >= border + frame_title_height || x < border ||
        x >= width - border) {
        return FramePart::none;
    }
    // At width 200 with a border, x = 198 gives 1; close then covers x = 175 to 198 and minimise
    // 151 to 174.
    const int from_right = width - border - x;  // 1 at the bar's last pixel
    if (from_right <= frame_button_width) {
        return FramePart::close;
    }
    if (style.minimise && from_right <= 2 * frame_button_width) {
        return FramePart::minimise;
    }
    return FramePart::title;
}

std::string frame_title(std::string_view title)
{
    std::string shown;
    // Each step consumes at least one byte and adds exactly one, so the result never outgrows
    // this.
    shown.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        // The length of a well-formed sequence, and the code point it gives; anything else is
        // one replacement, byte by byte.
        std::size_t length = 1;
        std::uint32_t code = lead;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07u;
        } else if (lead >= 0x80) {
            length = 0;
        }
        // The length is checked first, so a sequence cut off by the title's end is never read past
        // it. The bytes c3 a9 give 3, then 3 << 6 | 0x29 = 0xe9.
        bool formed = length > 0 && i + length <= title.size();
        for (std::size_t k = 1; formed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(title[i + k]);
            formed = (next & 0xc0u) == 0x80u;
            code = code << 6 | (next & 0x3fu);
        }
        if (!formed) {
            shown.push_back(static_cast<char>(replacement));
            // Only the bad byte is skipped, so what follows is read afresh: c3 41 becomes a
            // replacement and then "A".
            ++i;
            continue;
        }
        i += length;
        if (code == '\t' || code == '\n' || code == '\r') {
            shown.push_back(' ');
        } else if (code < 0x100 && font_has_glyph(static_cast<unsigned char>(code))) {
            shown.push_back(static_cast<char>(code));
        } else {
            shown.push_back(static_cast<char>(replacement));
        }
    }
    return shown;
}

std::uint32_t frame_pixel(const FrameLook& look, int x, int y, std::uint32_t outside) noexcept
{
    const FrameStyle& style = look.style;
    if (!style.title_bar) {
        return outside;
    }
    const FrameColours& colours = style.active ? active_colours : inactive_colours;
    const int border = border_of(style);
    if (x < border || y < border || x >= look.width - border || y >= look.height - border) {
        return colours.bar;
    }
    const int bar_y = y - border;
    if (bar_y >= frame_title_height) {
        return outside;
    }
    const int sign_top = (frame_title_height - sign_size) / 2;
    const int sign_y = bar_y - sign_top;
    const int from_right = look.width - border - x;  // 1 at the bar's last pixel
    const int buttons = buttons_of(style);
    if (from_right <= buttons * frame_button_width) {
        const int button = (from_right - 1) / frame_button_width;  // 0: close
        // Turns the count from the right into a column from the left: from_right 24 is column 0 of
        // close, 25 is column 23 of minimise.
        const int in_button = frame_button_width - 1 - (from_right - 1) % frame_button_width;
        const int sign_x = in_button - (frame_button_width - sign_size) / 2;
        // The sign tests hold outside their square too (the minimise one ignores x), so the square
        // is cut out here.
        if (sign_x < 0 || sign_x >= sign_size || sign_y < 0 || sign_y >= sign_size) {
            return colours.bar;
        }
        const bool on =
            button == 0 ? on_close_sign(sign_x, sign_y) : on_minimise_sign(sign_x, sign_y);
        return on ? colours.ink : colours.bar;
    }
    // The title, clipped with "..." where it would run into the buttons.
    const int text_y = bar_y - (frame_title_height - font_height) / 2;
    const int text_x = x - frame_title_left;
    // Negative values must leave here, before text_x becomes an unsigned column and text_y an
    // index.
    if (text_x < 0 || text_y < 0 || text_y >= font_height) {
        return colours.bar;
    }
    // The left margin is taken twice, the second time as a gap before the buttons: width 200 with
    // a border and two buttons leaves 135.
    const int room =
        look.width - border - buttons * frame_button_width - frame_title_left - frame_title_left;
    const std::size_t fits = room > 0 ? static_cast<std::size_t>(room / font_width) : 0;
    const auto column = static_cast<std::size_t>(text_x / font_width);
    const bool clipped = look.title.size() > fits;
    if (column >= look.title.size() || column >= fits) {
        return colours.bar;
    }
    // With 10 columns and a longer title, columns 7 to 9 are dots. Adding 3 to the column, not
    // taking it from fits, avoids wrapping below zero when fewer than 3 fit.
    const unsigned char c = clipped && column + 3 >= fits
                                ? static_cast<unsigned char>('.')
                                : static_cast<unsigned char>(look.title[column]);
    const std::uint8_t row = font_glyph(c)[text_y];
    // The top bit of a glyph row is its leftmost pixel.
    const bool on = (row & (0x80u >> (text_x % font_width))) != 0;
    return on ? colours.ink : colours.bar;
}

}  // namespace bgi::backend
