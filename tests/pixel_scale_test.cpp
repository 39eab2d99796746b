// The nearest-neighbour map from device pixels to the picture's, and from a damaged rectangle of
// the picture to the device pixels that show it, at the scales displays are set to, in both
// units the drivers give them in.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "window/pixel_scale.h"

namespace {

using bgi::backend::PixelScale;
using bgi::backend::Rect;

struct ScaleCase {
    const char* name;
    PixelScale scale;
    int device_width;  // of the 800 x 600 picture
    int device_height;
};

// Each percentage in Windows' DPI and in Wayland's 120ths.
const ScaleCase scale_cases[] = {
    {"Dpi96", PixelScale::from_dpi(96), 800, 600},
    {"Dpi120", PixelScale::from_dpi(120), 1000, 750},
    {"Dpi144", PixelScale::from_dpi(144), 1200, 900},
    {"Dpi168", PixelScale::from_dpi(168), 1400, 1050},
    {"Dpi192", PixelScale::from_dpi(192), 1600, 1200},
    {"Dpi288", PixelScale::from_dpi(288), 2400, 1800},
    {"Scale120", PixelScale::from_120ths(120), 800, 600},
    {"Scale150", PixelScale::from_120ths(150), 1000, 750},
    {"Scale180", PixelScale::from_120ths(180), 1200, 900},
    {"Scale210", PixelScale::from_120ths(210), 1400, 1050},
    {"Scale240", PixelScale::from_120ths(240), 1600, 1200},
    {"Scale360", PixelScale::from_120ths(360), 2400, 1800},
};

void PrintTo(const ScaleCase& scale, std::ostream* out)
{
    *out << scale.name;
}

constexpr int picture_width = 800;
constexpr int picture_height = 600;

std::vector<int> axis_map(int device, int logical, PixelScale scale)
{
    std::vector<int> map(static_cast<std::size_t>(device));
    bgi::backend::map_device_axis(map.data(), device, logical, scale);
    return map;
}

class PixelScaleAt : public testing::TestWithParam<ScaleCase> {};

TEST_P(PixelScaleAt, SizesThePictureAndShowsEachPictureRowAndColumnInTheCentreOfItsDevicePixels)
{
    const ScaleCase& c = GetParam();
    EXPECT_EQ(bgi::backend::device_size(picture_width, c.scale), c.device_width);
    EXPECT_EQ(bgi::backend::device_size(picture_height, c.scale), c.device_height);
    for (const auto& [logical, device] :
         {std::pair{picture_width, c.device_width}, std::pair{picture_height, c.device_height}}) {
        const std::vector<int> map = axis_map(device, logical, c.scale);
        std::vector<int> shown(static_cast<std::size_t>(logical), 0);
        for (int at = 0; at < device; ++at) {
            const int pixel = map[static_cast<std::size_t>(at)];
            ASSERT_GE(pixel, 0);
            ASSERT_LT(pixel, logical);
            // The device pixel's centre, at + 1/2, lies in the logical pixel's area.
            const std::int64_t centre2 = (2 * std::int64_t{at} + 1) * c.scale.logical;
            ASSERT_LE(2 * std::int64_t{pixel} * c.scale.device, centre2) << "device pixel " << at;
            ASSERT_LT(centre2, 2 * (std::int64_t{pixel} + 1) * c.scale.device)
                << "device pixel " << at;
            ++shown[static_cast<std::size_t>(pixel)];
        }
        // At a whole scale every picture pixel is an exact block; at any other every picture
        // pixel is shown, one or two device pixels wide, none left out.
        const int least = c.scale.device / c.scale.logical;
        for (int pixel = 0; pixel < logical; ++pixel) {
            const int count = shown[static_cast<std::size_t>(pixel)];
            if (c.scale.whole()) {
                ASSERT_EQ(count, least) << "picture pixel " << pixel;
            } else {
                ASSERT_GE(count, least) << "picture pixel " << pixel;
                ASSERT_LE(count, least + 1) << "picture pixel " << pixel;
            }
        }
    }
}

// A damaged rectangle is drawn again exactly where it shows: every device pixel that shows one
// of its pixels, and no other.
TEST_P(PixelScaleAt, ADamagedRectangleCoversExactlyTheDevicePixelsThatShowIt)
{
    const ScaleCase& c = GetParam();
    const std::vector<int> columns = axis_map(c.device_width, picture_width, c.scale);
    const std::vector<int> rows = axis_map(c.device_height, picture_height, c.scale);
    const Rect damaged[] = {
        {0, 0, picture_width, picture_height},  // everything
        {0, 0, 1, 1},                           // the first pixel
        {799, 599, 1, 1},                       // the last: it reaches the device's far edge
        {1, 1, 1, 1},
        {3, 7, 5, 2},
        {333, 201, 64, 64},
        {798, 0, 2, 600},
        {0, 598, 800, 2},
        {401, 299, 1, 2},
    };
    const auto expected_span = [](const std::vector<int>& map, int from, int to) {
        int first = -1;
        int end = -1;
        for (int at = 0; at < static_cast<int>(map.size()); ++at) {
            const int pixel = map[static_cast<std::size_t>(at)];
            if (pixel >= from && pixel < to) {
                if (first < 0) {
                    first = at;
                }
                end = at + 1;
            }
        }
        return std::pair{first, end - first};
    };
    for (const Rect& rect : damaged) {
        const Rect got = bgi::backend::device_rect(rect, c.scale, picture_width, picture_height,
                                                   c.device_width, c.device_height);
        const auto [left, width] = expected_span(columns, rect.x, rect.x + rect.w);
        const auto [top, height] = expected_span(rows, rect.y, rect.y + rect.h);
        EXPECT_EQ(got, (Rect{left, top, width, height}))
            << "damaged " << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PixelScaleAt, testing::ValuesIn(scale_cases),
                         [](const testing::TestParamInfo<ScaleCase>& tested) {
                             return std::string(tested.param.name);
                         });

// Windows' DPI and Wayland's 120ths name the same scale the same way.
TEST(PixelScale, BothUnitsMapAlike)
{
    for (const auto& [dpi, scale120] :
         {std::pair{120, 150}, std::pair{144, 180}, std::pair{168, 210}, std::pair{192, 240}}) {
        EXPECT_EQ(axis_map(1000, 802, PixelScale::from_dpi(dpi)),
                  axis_map(1000, 802, PixelScale::from_120ths(scale120)))
            << dpi << " DPI";
    }
}

// A size the scale does not divide: the device size rounds to the nearest, and its last pixel,
// whose centre may lie beyond the picture, shows the last picture pixel.
TEST(PixelScale, AnUnevenSizeEndsOnTheLastPicturePixel)
{
    const PixelScale scale = PixelScale::from_120ths(150);   // 125 %
    EXPECT_EQ(bgi::backend::device_size(802, scale), 1003);  // 1002.5
    EXPECT_EQ(bgi::backend::logical_pixel(1002, scale, 802), 801);
    EXPECT_EQ(bgi::backend::device_rect(Rect{801, 0, 1, 1}, scale, 802, 802, 1003, 1003),
              (Rect{1001, 0, 2, 1}));
}

}  // namespace
