// The calls the tight walk's recursion makes in place of the graphics layer, in a file of their
// own as the layer's are, so each stays an out-of-line call like line() and setcolor().
#include <cstdlib>

#include "tight_walk.h"

namespace tight_walk {

namespace {

std::uint8_t pixels[width * height];
std::uint8_t colour = 15;

}  // namespace

const std::uint8_t* image()
{
    return pixels;
}

}  // namespace tight_walk

int tight_initwindow(int, int, const char*, int, int, bool, bool)
{
    return 0;
}

void tight_setcolor(int color)
{
    tight_walk::colour = static_cast<std::uint8_t>(color);
}

int tight_getmaxx()
{
    return tight_walk::width - 1;
}

int tight_getmaxy()
{
    return tight_walk::height - 1;
}

namespace {

bool on_image(int x, int y)
{
    return static_cast<unsigned>(x) < static_cast<unsigned>(tight_walk::width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(tight_walk::height);
}

// The layer's walk (graphics/surface.cpp): both ends painted, the error term stepping x on
// e2 >= -dy and y on e2 <= dx. Checking each pixel clips the walk to the image exactly, for ends
// as near it as the figure's.
template <bool checked>
void walk(int x1, int y1, int x2, int y2)
{
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    int err = dx - dy;
    for (;;) {
        if (!checked || on_image(x1, y1)) {
            tight_walk::pixels[y1 * tight_walk::width + x1] = tight_walk::colour;
        }
        if (x1 == x2 && y1 == y2) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

}  // namespace

// All but a few of the figure's segments have both ends on the image and walk unchecked.
void tight_line(int x1, int y1, int x2, int y2)
{
    if (on_image(x1, y1) && on_image(x2, y2)) {
        walk<false>(x1, y1, x2, y2);
    } else {
        walk<true>(x1, y1, x2, y2);
    }
}

void tight_Sleep(unsigned long) {}
