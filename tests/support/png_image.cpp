/*
 * Reads and writes RGB pictures through libpng's simplified API, finds a small picture inside a
 * larger one, and compares two pictures with a report for the test log. Pixels are three bytes
 * each in rows without padding, which lets whole rows be compared as memory and buffers be passed
 * to libpng directly. Reading and writing return false with a message that begins with the path,
 * and the comparison puts a write failure into its report.
 */
#include "png_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace test_support {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Compares row by row and stops at the first row that differs. The picture placed at (left, top)
// must lie wholly inside the image; find_picture's loop bounds see to that.
bool appears_at(const Image& image, const Image& picture, int left, int top)
{
    const auto row_bytes = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        if (std::memcmp(image.at(left, top + y), picture.at(0, y), row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_png(const std::string& path, Image& image, std::string& error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = path + ": " + png.message;
        return false;
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGB, to match the three bytes per
    // pixel that make_image allocates. The size is known only after the header has been read, so
    // the buffer is made here.
    png.format = PNG_FORMAT_RGB;
    image = make_image(static_cast<int>(png.width), static_cast<int>(png.height));
    // The row stride of 0 tells libpng that rows are tightly packed. If this step fails, image has
    // already been replaced by one of the new size, so callers must not rely on its old content.
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const Image& image, std::string& error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) == 0) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}

std::optional<Position> find_picture(const Image& image, const Image& picture)
{
    // An empty picture or one larger than the image has no place. This also keeps the corner read
    // below inside the picture's data.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > image.width ||
        picture.height > image.height) {
        return std::nullopt;
    }
    // Only places where the picture's first pixel unlike its corner lines up are worth a full
    // comparison: that rules out nearly every place at the cost of one pixel each.
    Position anchor;
    const std::uint8_t* corner = picture.at(0, 0);
    for (int i = 0; i < picture.width * picture.height; ++i) {
        // The index runs along the rows: in a picture 4 wide, i = 6 is the pixel (2, 1).
        if (std::memcmp(picture.at(i % picture.width, i / picture.width), corner, 3) != 0) {
            anchor = {i % picture.width, i / picture.width};
            break;
        }
    }
    const std::uint8_t* mark = picture.at(anchor.x, anchor.y);
    // Goes from top to bottom and left to right, so of several matches the topmost wins, then the
    // leftmost. An image 10 wide and a picture 4 wide give left the values 0 to 6.
    for (int top = 0; top + picture.height <= image.height; ++top) {
        for (int left = 0; left + picture.width <= image.width; ++left) {
            if (std::memcmp(image.at(left + anchor.x, top + anchor.y), mark, 3) == 0 &&
                appears_at(image, picture, left, top)) {
                return Position{left, top};
            }
        }
    }
    return std::nullopt;
}

// An empty result means the pictures are equal, and then no file is written. Otherwise the actual
// picture is saved next to the stem, with a difference picture too when the sizes match.
std::string compare_images(const Image& expected, const Image& actual, const std::string& stem)
{
    std::string report;
    // Pixels of different sizes cannot be paired, so this case reports only the two sizes.
    if (expected.width != actual.width || expected.height != actual.height) {
        report = "size differs: expected " + std::to_string(expected.width) + "x" +
                 std::to_string(expected.height) + ", got " + std::to_string(actual.width) + "x" +
                 std::to_string(actual.height);
    } else {
        Image diff = make_image(actual.width, actual.height);
        long differing = 0;
        std::string first;
        for (int y = 0; y < actual.height; ++y) {
            for (int x = 0; x < actual.width; ++x) {
                const std::uint8_t* e = expected.at(x, y);
                const std::uint8_t* a = actual.at(x, y);
                if (e[0] == a[0] && e[1] == a[1] && e[2] == a[2]) {
                    continue;
                }
                // Counts each differing pixel but describes only the first in row order, which
                // keeps the report to one line.
                if (differing++ == 0) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "first at (%d, %d): expected %d,%d,%d got %d,%d,%d", x, y, e[0],
                                  e[1], e[2], a[0], a[1], a[2]);
                    first = text;
                }
                std::uint8_t* d = diff.at(x, y);
                // make_image starts all black, so the differing pixels stand out in white.
                d[0] = d[1] = d[2] = 255;
            }
        }
        if (differing == 0) {
            return {};
        }
        report = std::to_string(differing) + " pixels differ, " + first;
        std::string error;
        if (write_png(stem + ".diff.png", diff, error)) {
            report += "; difference picture: " + stem + ".diff.png";
        } else {
            // A failed write is added to the report rather than replacing it, so the mismatch
            // itself still reaches the test.
            report += "; " + error;
        }
    }
    std::string error;
    if (write_png(stem + ".actual.png", actual, error)) {
        report += "; actual picture: " + stem + ".actual.png";
    } else {
        report += "; " + error;
    }
    return report;
}

}  // namespace test_support
