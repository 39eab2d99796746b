// What each pixel of the star shows while it is drawn, and a check that pictures read back from a
// window during the drawing show only what the drawing passed through.
//
// A picture read back in the middle of the drawing need not be one moment of it: an X11 present
// may be several requests, and a reader between them sees part of the new picture beside the
// old. What holds however presents are split is per pixel: each pixel shows, in turn, colours of
// its own history (black, then each colour a segment gave it, in drawing order), and never one
// from earlier in that history than it has shown before. A present lost or a buffer left behind
// makes some pixel go back, or stay behind, which the finished picture then shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png_image.h"

namespace e2e {

// A shown pixel's colour number, or `unknown` where it is none of the figure's colours (the
// desktop around a window, a frame, a wrong pixel).
inline constexpr std::uint8_t unknown_colour = 255;

class StarHistory {
  public:
    // main.cpp's figure, its calls recorded and drawn segment by segment through the layer's own
    // line walk; made once.
    static const StarHistory& star();

    int width() const { return width_; }
    int height() const { return height_; }

    // The colour number of the figure's colour that `rgb` shows, each channel within `tolerance`
    // of it (a screen of fewer than 8 bits a channel rounds them), else unknown_colour.
    std::uint8_t colour_of(const std::uint8_t* rgb, int tolerance) const;

    // The finished picture as colour numbers, row by row.
    std::vector<std::uint8_t> finished() const;

    // Pixel `index` (y * width + x): its colours in turn, black first.
    const std::uint8_t* history(std::size_t index) const { return &colours_[starts_[index]]; }
    std::size_t history_length(std::size_t index) const
    {
        return starts_[index + 1] - starts_[index];
    }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> figure_colours_;
    std::vector<std::uint32_t> starts_;  // where each pixel's history begins in colours_
    std::vector<std::uint8_t> colours_;  // every pixel's history, one after another
};

// A picture as colour numbers, row by row.
struct ColourPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> colours;
};

// `image`'s pixels as colour numbers (StarHistory::colour_of).
ColourPicture colours_of(const StarHistory& history, const test_support::Image& image,
                         int tolerance);

// The part of `picture` of the star's size whose top-left corner is at (left, top); unknown
// where it lies off the picture.
std::vector<std::uint8_t> star_part(const StarHistory& history, const ColourPicture& picture,
                                    int left, int top);

// `image` at one pixel a block of scale x scale, each the block's top-left pixel: what a surface
// pixel shows on an output at that scale.
test_support::Image reduced(const test_support::Image& image, int scale);

// Follows the pictures read back during one run, in the order they were read.
class HistoryFollower {
  public:
    explicit HistoryFollower(const StarHistory& history);

    // Takes the next picture, as colour numbers row by row. Empty, or what is wrong with it:
    // how many pixels show a colour that is not next in their history, and the first of them.
    std::string follow(const std::vector<std::uint8_t>& shown);

    // Whether the last picture taken showed the finished picture, and how many of its pixels
    // did not.
    bool finished() const { return behind_ == 0; }
    std::size_t behind() const { return behind_; }
    int pictures() const { return pictures_; }

  private:
    const StarHistory& history_;
    std::vector<std::uint16_t> reached_;  // how far along its history each pixel has shown
    std::size_t behind_ = 0;              // pixels last seen short of their last colour
    int pictures_ = 0;
};

// A picture of colour numbers in the figure's colours, unknown ones magenta: what a failure
// writes out.
test_support::Image picture_of(const StarHistory& history, const std::vector<std::uint8_t>& shown);

}  // namespace e2e
