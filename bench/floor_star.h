// The star as the floor probes draw it: the program's own recursion and arithmetic, written once
// more without the layer, into a plain 32-bit XRGB image.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace bench_floor {

// The star, computed as the program computes it: each call shortens the spoke by 2.74, draws six
// spokes from its centre at 90, 150, ... 390 degrees in the current colour, then moves the colour
// on through the four light ones and recurses at each spoke end while the spoke is at least 1
// long. The first six spokes are drawn in black. The arithmetic (k * pi before the division, pi
// 3.14159265, truncation, the spoke divided and multiplied back) follows the program to the bit.
class Star {
  public:
    // `top_byte` goes into every pixel's unused top byte, for compositors that read it.
    Star(std::uint32_t* pixels, int width, int height, std::uint32_t top_byte = 0)
        : pixels_(pixels), width_(width), height_(height), top_byte_(top_byte)
    {
    }

    void draw(int x, int y)
    {
        spoke_ = spoke_ / 2.74;
        for (double k = 90; k < 450; k = k + 60) {
            line(x, y, end_x(x, k), end_y(y, k));
        }
        colour_ = top_byte_ | star_colours[next_ - 9];
        next_ = next_ == 12 ? 9 : next_ + 1;
        if (spoke_ >= 1) {
            for (double k = 90; k < 450; k = k + 60) {
                draw(end_x(x, k), end_y(y, k));
            }
        }
        spoke_ = spoke_ * 2.74;
    }

  private:
    int end_x(int x, double k) const
    {
        return static_cast<int>(x + std::cos(k * 3.14159265 / 180) * spoke_);
    }
    int end_y(int y, double k) const
    {
        return static_cast<int>(y - std::sin(k * 3.14159265 / 180) * spoke_);
    }

    // Bresenham's walk from one end to the other, both ends painted; pixels off the image are
    // skipped.
    void line(int x1, int y1, int x2, int y2)
    {
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        const int sx = x1 < x2 ? 1 : -1;
        const int sy = y1 < y2 ? 1 : -1;
        int err = dx - dy;
        for (;;) {
            if (x1 >= 0 && x1 < width_ && y1 >= 0 && y1 < height_) {
                pixels_[y1 * width_ + x1] = colour_;
            }
            if (x1 == x2 && y1 == y2) {
                return;
            }
            const int twice = 2 * err;
            if (twice >= -dy) {
                err -= dy;
                x1 += sx;
            }
            if (twice <= dx) {
                err += dx;
                y1 += sy;
            }
        }
    }

    // The four light colours the spokes cycle through, as XRGB.
    static constexpr std::uint32_t star_colours[] = {0x8080ff, 0x80ff80, 0x80ffff, 0xff8080};

    std::uint32_t* pixels_;
    int width_;
    int height_;
    std::uint32_t top_byte_;
    double spoke_ = 519;
    int next_ = 9;
    std::uint32_t colour_ = top_byte_;  // black
};

}  // namespace bench_floor
