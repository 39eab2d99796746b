// What the X11 driver computes without a server: the palette's pixel values in each kind of
// TrueColor visual.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "window/x11/x11_window.h"

namespace {

struct Visual {
    const char* name;
    std::uint32_t red, green, blue;
    std::uint8_t depth;
};

struct PixelCase {
    Visual visual;
    std::uint8_t r, g, b;
    std::uint32_t pixel;
};

class X11Pixel : public testing::TestWithParam<PixelCase> {};

TEST_P(X11Pixel, ChannelsFollowTheMasksAndFullStaysFull)
{
    const PixelCase& c = GetParam();
    EXPECT_EQ(bgi::backend::x11_pixel(c.r, c.g, c.b, c.visual.red, c.visual.green, c.visual.blue,
                                      c.visual.depth),
              c.pixel);
}

constexpr Visual rgb24{"Rgb24", 0xff0000, 0x00ff00, 0x0000ff, 24};
constexpr Visual rgb30{"Rgb30", 0x3ff00000, 0x000ffc00, 0x000003ff, 30};
constexpr Visual rgb565{"Rgb565", 0xf800, 0x07e0, 0x001f, 16};
constexpr Visual argb32{"Argb32", 0xff0000, 0x00ff00, 0x0000ff, 32};
constexpr Visual bgr24{"Bgr24", 0x0000ff, 0x00ff00, 0xff0000, 24};

INSTANTIATE_TEST_SUITE_P(
    X11, X11Pixel,
    testing::Values(
        PixelCase{rgb24, 128, 128, 255, 0x8080ff}, PixelCase{rgb24, 0, 0, 0, 0},
        // Ten bits a channel: the top bits repeated below, so 255 is 1023 and 128 reads back 128.
        PixelCase{rgb30, 255, 255, 255, 0x3fffffff},
        PixelCase{rgb30, 128, 255, 128, (514u << 20) | (1023u << 10) | 514u},
        // Five and six bits: the top bits only.
        PixelCase{rgb565, 255, 128, 255, 0xfc1f}, PixelCase{rgb565, 128, 255, 255, 0x87ff},
        // Bits of no colour are alpha: opaque.
        PixelCase{argb32, 0, 0, 0, 0xff000000}, PixelCase{argb32, 255, 128, 128, 0xffff8080},
        PixelCase{bgr24, 255, 128, 0, 0x0080ff}),
    [](const testing::TestParamInfo<PixelCase>& tested) {
        return std::string(tested.param.visual.name) + "_" + std::to_string(tested.index);
    });

}  // namespace
