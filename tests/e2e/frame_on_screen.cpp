/*
 * Finds framed windows and the grey error box in a screenshot by exact pixel colours, and works
 * out where to press them. A test of one position, frame_at, does the core work:
 * find_framed_window slides it over the image, and error_box_at calls it once a grey area has been
 * measured. Both searches go row by row from the top and return the first match. Nothing is kept
 * between calls, and coordinates are screenshot pixels throughout.
 */
#include "frame_on_screen.h"

#include <algorithm>

namespace e2e {

using test_support::Image;
using test_support::Position;

namespace {

// The bar's left end, left of where the title starts.
constexpr int title_left = 8;

}  // namespace

// Packs the first three bytes as 0xRRGGBB: bytes 0x2e, 0x34, 0x36 give 0x2e3436. There is no range
// check here, so callers must keep x and y inside the image.
std::uint32_t colour_at(const Image& image, int x, int y)
{
    const std::uint8_t* pixel = image.at(x, y);
    return static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 |
           pixel[2];
}

Position FramedWindow::close_button() const
{
    // The buttons end at the inner edge of the right border. For a frame 202 wide at x = 0 this
    // gives 202 - 1 - 12 = 189, and y is 1 + 12 = 13 below the frame's top.
    return {frame.x + frame.width - frame_border - frame_button_width / 2,
            frame.y + frame_border + frame_bar_height / 2};
}

Position FramedWindow::minimise_button() const
{
    const Position close = close_button();
    return {close.x - frame_button_width, close.y};
}

// For a frame 402 wide at x = 0 the spot is (8 + 96 + 402 - 48) / 2 = 229. It needs a frame wider
// than about 152 pixels, where the title's longest extent and the buttons would meet at 104.
Position FramedWindow::bar_spot() const
{
    // Halfway between the title's end (a dozen glyphs at most of 8 pixels) and the buttons.
    return {frame.x + (title_left + 12 * 8 + frame.width - 2 * frame_button_width) / 2,
            frame.y + frame_border + frame_bar_height / 2};
}

std::optional<FramedWindow> frame_at(const Image& shot, int x, int y, int width, int height)
{
    const int outer_width = width + frame_extra_width;
    const int outer_height = height + frame_extra_height;
    // Checked before the first pixel is read, since colour_at does not check. Content of 200x100
    // needs 202x126 here, and a frame that ends exactly at the screenshot's edge still fits.
    if (x < 0 || y < 0 || x + outer_width > shot.width || y + outer_height > shot.height) {
        return std::nullopt;
    }
    // The corner pixel settles which look the frame has. Everything after is compared with this
    // one colour, so a border that mixes the two looks is refused.
    const std::uint32_t bar = colour_at(shot, x, y);
    if (bar != active_frame.bar && bar != inactive_frame.bar) {
        return std::nullopt;
    }
    for (int i = 0; i < outer_width; ++i) {
        if (colour_at(shot, x + i, y) != bar ||
            colour_at(shot, x + i, y + outer_height - 1) != bar) {
            return std::nullopt;
        }
    }
    for (int j = 0; j < outer_height; ++j) {
        if (colour_at(shot, x, y + j) != bar ||
            colour_at(shot, x + outer_width - 1, y + j) != bar) {
            return std::nullopt;
        }
    }
    // A bare one-pixel outline would pass the border checks. This block, columns 1 to 7 and rows 1
    // to 24, must be bar colour too; it stops at title_left because glyph pixels may follow.
    for (int j = frame_border; j < frame_content_top; ++j) {
        for (int i = frame_border; i < title_left; ++i) {
            if (colour_at(shot, x + i, y + j) != bar) {
                return std::nullopt;
            }
        }
    }
    return FramedWindow{Rect{x, y, outer_width, outer_height}, bar == active_frame.bar};
}

std::optional<FramedWindow> find_framed_window(const Image& shot, int width, int height,
                                               std::optional<std::uint32_t> content)
{
    for (int y = 0; y + height + frame_extra_height <= shot.height; ++y) {
        for (int x = 0; x + width + frame_extra_width <= shot.width; ++x) {
            // One pixel read rules out most positions before the longer walk round the frame. The
            // loop bounds keep this pixel inside the image.
            if (content &&
                colour_at(shot, x + frame_content_left, y + frame_content_top) != *content) {
                continue;
            }
            std::optional<FramedWindow> found = frame_at(shot, x, y, width, height);
            if (!found) {
                continue;
            }
            bool filled = true;
            // Without `content` the loop never runs and `filled` stays true, so the frame alone
            // decides. The first differing pixel clears `filled`, which ends both loops.
            for (int j = 0; content && filled && j < height; ++j) {
                for (int i = 0; filled && i < width; ++i) {
                    filled =
                        colour_at(shot, found->content_x() + i, found->content_y() + j) == *content;
                }
            }
            if (filled) {
                return found;
            }
        }
    }
    return std::nullopt;
}

Image in_look(const Image& framed, FrameColours from, FrameColours to)
{
    Image result = framed;
    // Both limits are exclusive: a picture 202 wide has its content in columns 1 to 200.
    const int content_right = framed.width - frame_border;
    const int content_bottom = framed.height - frame_border;
    for (int y = 0; y < framed.height; ++y) {
        for (int x = 0; x < framed.width; ++x) {
            const bool content = x >= frame_content_left && x < content_right &&
                                 y >= frame_content_top && y < content_bottom;
            if (content) {
                continue;
            }
            const std::uint32_t colour = colour_at(framed, x, y);
            // A pixel that is neither the bar nor the glyph colour of `from` keeps its value.
            const std::uint32_t other = colour == from.bar     ? to.bar
                                        : colour == from.glyph ? to.glyph
                                                               : colour;
            std::uint8_t* pixel = result.at(x, y);
            pixel[0] = static_cast<std::uint8_t>(other >> 16);
            pixel[1] = static_cast<std::uint8_t>(other >> 8);
            pixel[2] = static_cast<std::uint8_t>(other);
        }
    }
    return result;
}

namespace {

// The box whose grey content has its top-left corner at (left, top), where it is one; else null
// with why not in `why_not`.
std::optional<ErrorBox> error_box_at(const Image& shot, int left, int top, std::string& why_not)
{
    // The width is measured along the top row only and the height down the left column only. The
    // margin check below then catches areas that are not grey all round.
    int right = left;
    while (right + 1 < shot.width && colour_at(shot, right + 1, top) == box_background) {
        ++right;
    }
    int bottom = top;
    while (bottom + 1 < shot.height && colour_at(shot, left, bottom + 1) == box_background) {
        ++bottom;
    }
    ErrorBox box;
    box.content = Rect{left, top, right - left + 1, bottom - top + 1};
    const std::string where = "a grey area of " + std::to_string(box.content.width) + "x" +
                              std::to_string(box.content.height) + " at " + std::to_string(left) +
                              ", " + std::to_string(top);
    // The smallest box that passes is 104x48: 80 + 24 by 24 + 24.
    if (box.content.width < box_button_width + 2 * box_margin ||
        box.content.height < box_button_height + 2 * box_margin) {
        why_not = where + " is too small for the OK button and the margins";
        return std::nullopt;
    }
    // The margins are grey all round.
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const bool margin = x < left + box_margin || x > right - box_margin ||
                                y < top + box_margin || y > bottom - box_margin;
            if (margin && colour_at(shot, x, y) != box_background) {
                why_not = where + " has a margin not all grey at " + std::to_string(x) + ", " +
                          std::to_string(y);
                return std::nullopt;
            }
        }
    }
    // Steps back from the content's corner to the frame's, 1 left and 25 up. Near the screenshot's
    // edge this can be negative, which frame_at answers with null.
    const std::optional<FramedWindow> window =
        frame_at(shot, left - frame_content_left, top - frame_content_top, box.content.width,
                 box.content.height);
    if (!window) {
        why_not = where + " has no frame around it";
        return std::nullopt;
    }
    box.window = *window;
    // For content of 300x100 at (0, 0) the button is at x = (300 - 80) / 2 = 110 and y = 100 - 12
    // - 24 = 64.
    box.ok_button =
        Rect{left + (box.content.width - box_button_width) / 2,
             bottom + 1 - box_margin - box_button_height, box_button_width, box_button_height};
    // A single pixel of exactly the text colour counts as text; what is written is not read.
    const auto has_text = [&](const Rect& area) {
        for (int y = area.y; y < area.y + area.height; ++y) {
            for (int x = area.x; x < area.x + area.width; ++x) {
                if (colour_at(shot, x, y) == box_text) {
                    return true;
                }
            }
        }
        return false;
    };
    if (!has_text(box.ok_button)) {
        why_not = where + " has no OK written at the middle of its bottom";
        return std::nullopt;
    }
    // The message area lies between the top margin and the button. In the 300x100 example it is 64
    // - 12 = 52 high; content only 48 high leaves 0, which is refused below.
    const Rect message{left + box_margin, top + box_margin, box.content.width - 2 * box_margin,
                       box.ok_button.y - top - box_margin};
    if (message.height <= 0 || !has_text(message)) {
        why_not = where + " has no message written above the OK button";
        return std::nullopt;
    }
    return box;
}

}  // namespace

std::optional<ErrorBox> find_error_box(const Image& shot, std::string& why_not)
{
    // Stays as the answer if no corner is found; otherwise each failed candidate replaces it. It
    // has meaning only when null is returned, as success does not clear it.
    why_not = "nothing in the output has the box's grey";
    // Each top-left corner of an area of the grey, wide enough for the button, is tried.
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x + box_button_width + 2 * box_margin <= shot.width; ++x) {
            // Non-grey neighbours to the left and above make each area count once per corner
            // instead of once per pixel. The last test probes the 104th pixel of the row, which
            // the loop bound keeps inside the image.
            const bool corner =
                colour_at(shot, x, y) == box_background &&
                (x == 0 || colour_at(shot, x - 1, y) != box_background) &&
                (y == 0 || colour_at(shot, x, y - 1) != box_background) &&
                colour_at(shot, x + box_button_width + 2 * box_margin - 1, y) == box_background;
            if (!corner) {
                continue;
            }
            std::string why_not_here;
            if (std::optional<ErrorBox> box = error_box_at(shot, x, y, why_not_here)) {
                return box;
            }
            why_not = why_not_here;
        }
    }
    return std::nullopt;
}

}  // namespace e2e
