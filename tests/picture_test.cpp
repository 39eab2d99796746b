// The finished picture of a whole run, pixel for pixel. To regenerate the golden picture after a
// deliberate change of the figure or the line walk:
//     HEXSTAR_UPDATE_GOLDEN=1 build/release/tests/picture_test
#include <gtest/gtest.h>

#include <cstdlib>

#include "png_image.h"
#include "sleep_double.h"
#include "window_double.h"

int hexstar_main();

namespace {

using test_support::Image;

TEST(Picture, WholeRunMatchesGolden)
{
    ASSERT_EQ(hexstar_main(), 0);
    ASSERT_NE(test_support::window_double().surface, nullptr);
    const Image actual = test_support::capture(*test_support::window_double().surface);
    const std::string golden = test_support::golden_dir() + "/hexstar.png";
    std::string error;
    if (std::getenv("HEXSTAR_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(test_support::write_png(golden, actual, error)) << error;
    }
    Image expected;
    ASSERT_TRUE(test_support::read_png(golden, expected, error)) << error;
    const std::string report =
        test_support::compare_images(expected, actual, test_support::output_dir() + "/hexstar");
    EXPECT_TRUE(report.empty()) << "the picture differs from " << golden << ": " << report;
}

}  // namespace
