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
        return {memory.data(), static_cast<std::ptrdiff_t>((width + padding) * 4)};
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
    bgi::HeldTiles held =
        bgi::HeldTiles(static_cast<std::size_t>(surface->tiles_x() * surface->tiles_y()), 0);

    void paint(int x, int y, int color)
    {
        surface->set_color(color);
        surface->draw_line(x, y, x, y);
    }
    void present()
    {
        bgi::take_damage(*surface, held);
        bgi::copy_held(*surface, framebuffer.view(), palette.colors, held, rects);
    }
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
    bgi::copy_all(*surface, framebuffer.view(), palette.colors, held);
    EXPECT_EQ(framebuffer.at(width - 1, height - 1), 0x10fu);
    EXPECT_EQ(framebuffer.at(0, 0), 0x100u);
    EXPECT_EQ(framebuffer.at(width, height - 1), untouched);
    EXPECT_FALSE(surface->any_damage());
}

TEST_F(Present, FillSetsEveryPixelButThePadding)
{
    bgi::fill(framebuffer.view(), width, height, 0x42);
    EXPECT_EQ(framebuffer.at(0, 0), 0x42u);
    EXPECT_EQ(framebuffer.at(width - 1, height - 1), 0x42u);
    EXPECT_EQ(framebuffer.at(width, 0), untouched);
}

// Damage taken ahead of a present (while the window system was busy, or to see whether drawing
// goes on) is held, not lost, and goes out with what was drawn after it, once.
TEST_F(Present, DamageTakenEarlierIsHeldUntilThePresent)
{
    paint(0, 0, 1);
    EXPECT_TRUE(bgi::take_damage(*surface, held));
    EXPECT_FALSE(bgi::take_damage(*surface, held)) << "nothing new was drawn";
    paint(3 * tile, 2 * tile, 2);
    present();
    EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, tile, tile}, {3 * tile, 2 * tile, 5, 7}}));
    EXPECT_EQ(framebuffer.at(0, 0), 0x101u);
    EXPECT_EQ(framebuffer.at(3 * tile, 2 * tile), 0x102u);
    rects.clear();
    present();
    EXPECT_TRUE(rects.empty()) << "held damage went out twice";
}

TEST_F(Present, CopyAllReleasesWhatWasHeld)
{
    paint(0, 0, 1);
    bgi::take_damage(*surface, held);
    bgi::copy_all(*surface, framebuffer.view(), palette.colors, held);
    present();
    EXPECT_TRUE(rects.empty()) << "damage copied whole went out again";
}

}  // namespace
