// The RGB value shown for each of the sixteen colour numbers: the classic sixteen-colour palette,
// with the lighter blue, green, cyan and red that the star is drawn in.
#pragma once

#include <array>
#include <cstdint>

namespace bgi {

struct Rgb {
    std::uint8_t r, g, b;
};

inline constexpr std::array<Rgb, 16> palette = {{
    {0, 0, 0},
    {0, 0, 168},
    {0, 168, 0},
    {0, 168, 168},
    {168, 0, 0},
    {168, 0, 168},
    {168, 84, 0},
    {168, 168, 168},
    {84, 84, 84},
    {128, 128, 255},
    {128, 255, 128},
    {128, 255, 255},
    {255, 128, 128},
    {255, 84, 255},
    {255, 255, 84},
    {255, 255, 255},
}};

}  // namespace bgi
