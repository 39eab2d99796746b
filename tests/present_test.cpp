// What the window thread hands a window system: the damaged tiles' pixels in the framebuffer's
// colours, as few rectangles as one per run of damaged tiles in a tile row, and nothing more.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "present.h"
#include "surface.h"

namespace bgi::backend {
void PrintTo(const Rect& r, std::ostream* out)
{
    *out << "{" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << "}";
}
}  // namespace bgi::backend

namespace {

using bgi::Surface;
using bgi::backend::Rect;

constexpr int tile = Surface::tile_size;
constexpr std::uint32_t untouched = 0xdeadbeef;

// Colour n shows as 0x100 + n, so a pixel tells which index it came from.
struct Palette {
    bgi::Colors colors;
    Palette()
    {
        for (std::uint32_t i = 0; i < 16; ++i) {
            colors[i] = 0x100 + i;
        }
    }
};

// A framebuffer with padding at the end of each row, which must stay untouched.
struct PaddedFramebuffer {
    static constexpr int padding = 3;
    int width;
    int height;
    std::vector<std::uint32_t> memory;

    PaddedFramebuffer(int w, int h)
        : width(w), height(h), memory(static_cast<std::size_t>((w + padding) * h), untouched)
    {
    }
    bgi::backend::Framebuffer view()
    {
        return {memory.data(), static_cast<std::ptrdiff_t>((width + padding) * 4), width, height};
    }
    std::uint32_t at(int x, int y) const
    {
        return memory[static_cast<std::size_t>(y * (width + padding) + x)];
    }
};

class Present : public testing::Test {
  protected:
    // Three tiles and a bit across, two and a bit down: the last column and row are partial.
    static constexpr int width = 3 * tile + 5;
    static constexpr int height = 2 * tile + 7;
    std::unique_ptr<Surface> surface = Surface::create(width, height);
    PaddedFramebuffer framebuffer{width, height};
    Palette palette;
    std::vector<Rect> rects;

    void paint(int x, int y, int color)
    {
        surface->set_color(color);
        surface->draw_line(x, y, x, y);
    }
    void present() { bgi::copy_damage(*surface, framebuffer.view(), palette.colors, rects); }
};

TEST_F(Present, NeighbouringDamagedTilesOfARowGoOutAsOneRectangle)
{
    // Row 0: tiles 0 and 1 (a run), tile 3 (the partial last column). Row 2: the partial row.
    paint(0, 0, 1);
    paint(tile + 1, 2, 2);
    paint(3 * tile + 4, 5, 3);
    paint(tile, 2 * tile + 6, 4);
    present();
    EXPECT_EQ(rects,
              (std::vector<Rect>{
                  {0, 0, 2 * tile, tile}, {3 * tile, 0, 5, tile}, {tile, 2 * tile, tile, 7}}));
    EXPECT_FALSE(surface->any_damage());
}

TEST_F(Present, OnlyDamagedTilesAreWrittenAndInTheFramebuffersColours)
{
    paint(tile + 1, 2, 12);
    present();
    EXPECT_EQ(framebuffer.at(tile + 1, 2), 0x100u + 12);
    EXPECT_EQ(framebuffer.at(tile, 0), 0x100u);      // the rest of the tile: colour 0
    EXPECT_EQ(framebuffer.at(0, 0), untouched);      // a tile without damage
    EXPECT_EQ(framebuffer.at(width, 2), untouched);  // row padding
    rects.clear();
    present();
    EXPECT_TRUE(rects.empty()) << "damage that was taken went out again";
}

TEST_F(Present, CopyAllWritesEveryPixelAndTakesAllDamage)
{
    paint(width - 1, height - 1, 15);
    bgi::copy_all(*surface, framebuffer.view(), palette.colors);
    EXPECT_EQ(framebuffer.at(width - 1, height - 1), 0x10fu);
    EXPECT_EQ(framebuffer.at(0, 0), 0x100u);
    EXPECT_EQ(framebuffer.at(width, height - 1), untouched);
    EXPECT_FALSE(surface->any_damage());
}

TEST_F(Present, FillSetsEveryPixelButThePadding)
{
    bgi::fill(framebuffer.view(), 0x42);
    EXPECT_EQ(framebuffer.at(0, 0), 0x42u);
    EXPECT_EQ(framebuffer.at(width - 1, height - 1), 0x42u);
    EXPECT_EQ(framebuffer.at(width, 0), untouched);
}

// The window system made the framebuffer smaller than the surface (a window resized by another
// program): every write keeps inside it, and only rectangles within it go out.
TEST_F(Present, AFramebufferSmallerThanTheSurfaceIsNeverWrittenBeyond)
{
    for (int y = 0; y < height; ++y) {
        paint(0, y, 1);
        paint(width - 1, y, 2);
    }
    for (int x = 0; x < width; ++x) {
        paint(x, 0, 3);
        paint(x, height - 1, 3);
    }
    bgi::backend::Framebuffer smaller = framebuffer.view();
    smaller.width = tile + 3;
    smaller.height = tile / 2;
    const auto beyond_untouched = [&] {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width + PaddedFramebuffer::padding; ++x) {
                if ((x >= smaller.width || y >= smaller.height) &&
                    framebuffer.at(x, y) != untouched) {
                    return false;
                }
            }
        }
        return true;
    };

    bgi::copy_damage(*surface, smaller, palette.colors, rects);
    EXPECT_TRUE(beyond_untouched());
    EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, tile + 3, tile / 2}}));
    EXPECT_EQ(framebuffer.at(0, 1), 0x101u);
    EXPECT_FALSE(surface->any_damage()) << "damage beyond the framebuffer is dropped, not kept";

    paint(width - 1, height - 1, 4);
    bgi::copy_all(*surface, smaller, palette.colors);
    bgi::fill(smaller, 0x42);
    EXPECT_TRUE(beyond_untouched());
    EXPECT_EQ(framebuffer.at(smaller.width - 1, smaller.height - 1), 0x42u);
}

}  // namespace
