// The frame the layer draws around a window where the compositor draws none: a title bar with
// the title, a minimise and a close button, and a thin border, all in surface pixels. Pure
// layout and pixels, so the frame can be tried without a compositor; the driver draws it into
// its buffers at the output's scale, each frame pixel sampled as the picture's are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "window/backend.h"

namespace bgi::backend {

// The frame's sizes, in surface pixels.
inline constexpr int frame_border = 1;         // around the window, where it is not maximised
inline constexpr int frame_title_height = 24;  // the title bar, under the top border
inline constexpr int frame_button_width = 24;  // each button is as tall as the title bar
inline constexpr int frame_title_left = 8;     // the title's first pixel from the window's left

// What the frame of a window shows.
struct FrameStyle {
    bool title_bar = false;  // false: no frame at all (server-side frame, fullscreen)
    bool border = false;     // the thin border around the whole window (not when maximised)
    bool minimise = true;    // the minimise button beside the close button (a box has none)
    bool active = true;      // the window has the keyboard focus
};

// Where the frame leaves room for the content, in surface pixels.
struct FrameInsets {
    int left = 0, top = 0, right = 0, bottom = 0;
};

FrameInsets frame_insets(const FrameStyle& style) noexcept;

// What a point of a framed window of `width` x `height` surface pixels lies on.
enum class FramePart { none, title, minimise, close };

FramePart frame_part_at(const FrameStyle& style, int width, int height, int x, int y) noexcept;

// The frame's look for one window: its style, its size and its title as Latin-1 the font draws.
struct FrameLook {
    FrameStyle style;
    int width = 0;
    int height = 0;
    std::string_view title;  // Latin-1, from frame_title(); clipped with "..." where too long
};

// `title` (UTF-8) as the frame shows it: in the font's Latin-1, every other character one
// replacement glyph. Throws std::bad_alloc only.
std::string frame_title(std::string_view title);

// The colour (0xAARRGGBB, opaque) of surface pixel (x, y) of the frame; `outside` where the point
// is not on the frame (the content's margin: black around a picture the compositor forced larger).
std::uint32_t frame_pixel(const FrameLook& look, int x, int y, std::uint32_t outside) noexcept;

}  // namespace bgi::backend
