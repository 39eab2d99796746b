// The picture type and the test directories: what every test may use, with or without libpng.
#include "png_image.h"

namespace test_support {

Image make_image(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    return image;
}

std::string golden_dir()
{
    return HEXSTAR_GOLDEN_DIR;
}

std::string output_dir()
{
    return HEXSTAR_TEST_OUTPUT_DIR;
}

}  // namespace test_support
