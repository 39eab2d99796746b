// The frame the layer draws around its Wayland windows where the compositor draws none, as a
// screenshot shows it at scale 1: a one-pixel border all round, a title bar 24 pixels tall under
// the top border with the close button rightmost inside the border and the minimise button left
// of it, each 24 pixels wide. The tests find windows by that frame, press its buttons, and find
// the layer's own "Error" box (its grey content and OK button) the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "png_image.h"
#include "x_client.h"

namespace e2e {

inline constexpr int frame_border = 1;
inline constexpr int frame_bar_height = 24;
inline constexpr int frame_button_width = 24;
// Where the content starts inside the frame, and how much larger the framed window is.
inline constexpr int frame_content_left = frame_border;
inline constexpr int frame_content_top = frame_border + frame_bar_height;
inline constexpr int frame_extra_width = 2 * frame_border;
inline constexpr int frame_extra_height = frame_content_top + frame_border;

// A frame's two colours (0xRRGGBB): the bar and border, and the title and button glyphs.
struct FrameColours {
    std::uint32_t bar;
    std::uint32_t glyph;
};
inline constexpr FrameColours active_frame{0x2e3436, 0xffffff};
inline constexpr FrameColours inactive_frame{0x585c5e, 0xb8bcbe};

// The "Error" box's content: its background, and its text.
inline constexpr std::uint32_t box_background = 0xd8d8d8;
inline constexpr std::uint32_t box_text = 0x000000;
inline constexpr int box_margin = 12;
inline constexpr int box_button_width = 80;
inline constexpr int box_button_height = 24;

std::uint32_t colour_at(const test_support::Image& image, int x, int y);

// A window found by its frame, in screenshot pixels.
struct FramedWindow {
    Rect frame;  // the whole window, frame included
    bool active = false;

    int content_x() const { return frame.x + frame_content_left; }
    int content_y() const { return frame.y + frame_content_top; }
    // The middles of the buttons, and a spot on the title bar clear of the title and buttons.
    test_support::Position close_button() const;
    test_support::Position minimise_button() const;
    test_support::Position bar_spot() const;
};

// The frame around content of `width` x `height` whose top-left corner is at (x, y) of `shot`:
// border and bar of one look all round, the bar's left end clear of the title. Null where the
// frame is not all there.
std::optional<FramedWindow> frame_at(const test_support::Image& shot, int x, int y, int width,
                                     int height);

// The first window in `shot` with content of `width` x `height` in the frame, its content all
// `content` (0xRRGGBB) where that is given. Null where there is none.
std::optional<FramedWindow> find_framed_window(const test_support::Image& shot, int width,
                                               int height,
                                               std::optional<std::uint32_t> content = std::nullopt);

// `framed`, a picture of a framed window with content of `width` x `height`, in the other look:
// every frame pixel of one look's colours given the other's. The content is left as it is.
test_support::Image in_look(const test_support::Image& framed, FrameColours from, FrameColours to);

// The "Error" box as a screenshot shows it.
struct ErrorBox {
    FramedWindow window;
    Rect content;
    Rect ok_button;
};

// The box in `shot`: an area of its grey with a margin of grey all round, text above an OK
// button centred at the bottom, in the frame. Null with what is missing in `why_not` (of the
// last grey area tried).
std::optional<ErrorBox> find_error_box(const test_support::Image& shot, std::string& why_not);

}  // namespace e2e
