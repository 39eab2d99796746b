// RGB pictures for the picture tests: read and write PNG files, and compare two pictures with a
// report a person can act on. The PNG functions live in png_image.cpp (the test_png library,
// which needs libpng); the rest in image.cpp, which every test may link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

    std::uint8_t* at(int x, int y)
    {
        return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)) *
                    3];
    }
    const std::uint8_t* at(int x, int y) const { return const_cast<Image*>(this)->at(x, y); }
};

Image make_image(int width, int height);

// False with a reason in `error` when the file cannot be read or written as an 8-bit RGB PNG.
bool read_png(const std::string& path, Image& image, std::string& error);
bool write_png(const std::string& path, const Image& image, std::string& error);

// Empty when the pictures are equal. Otherwise writes `<stem>.actual.png` and `<stem>.diff.png`
// (differing pixels white on black) and returns a description: how many pixels differ, the first
// of them, and where the two pictures were written.
std::string compare_images(const Image& expected, const Image& actual, const std::string& stem);

struct Position {
    int x = 0;
    int y = 0;
};

// The top-left corner of a place where `picture` appears pixel for pixel inside `image`; none
// when it appears nowhere. A picture that is all one colour is looked for at its first match.
std::optional<Position> find_picture(const Image& image, const Image& picture);

// The directory the golden pictures live in, and where failing comparisons write their pictures.
std::string golden_dir();
std::string output_dir();

}  // namespace test_support
