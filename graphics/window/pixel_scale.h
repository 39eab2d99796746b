// A picture drawn at a display's scale by nearest neighbour: each device pixel shows the logical
// pixel its centre lies in, so that at a whole scale s every logical pixel is an exact s x s
// block and at any other scale every device pixel is one of the picture's, never a blend. The
// Wayland driver scales its surface into its buffers this way, the Win32 driver its picture into
// the client area. Each says its scale in its own unit: Wayland's 120ths, Windows' DPI over 96.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "window/backend.h"

namespace bgi::backend {

// Device pixels per logical pixel, as the ratio device / logical.
struct PixelScale {
    int device = 1;
    int logical = 1;

    // As wp_fractional_scale_v1 says it: 120 is one.
    static constexpr PixelScale from_120ths(int scale120) noexcept { return {scale120, 120}; }
    // As Windows says it: 96 DPI is one.
    static constexpr PixelScale from_dpi(int dpi) noexcept { return {dpi, 96}; }

    constexpr bool whole() const noexcept { return device % logical == 0; }
};

// The device size of `size` logical pixels, rounded to the nearest (as a compositor sizes a
// viewport's buffer, and as Windows' MulDiv scales a length).
constexpr int device_size(int size, PixelScale scale) noexcept
{
    return static_cast<int>((std::int64_t{size} * scale.device + scale.logical / 2) /
                            scale.logical);
}

// The logical pixel whose area holds the centre of device pixel `at`, at most logical_size - 1.
// At a whole scale s that is at / s.
constexpr int logical_pixel(int at, PixelScale scale, int logical_size) noexcept
{
    const std::int64_t pixel =
        (std::int64_t{2} * at + 1) * scale.logical / (std::int64_t{2} * scale.device);
    return static_cast<int>(std::min<std::int64_t>(pixel, logical_size - 1));
}

// The first device pixel whose centre lies at or after logical coordinate `at`, at most
// device_size.
constexpr int first_device_pixel(int at, PixelScale scale, int device_size) noexcept
{
    const std::int64_t twice = std::int64_t{2} * at * scale.device - scale.logical;
    const std::int64_t pixel =
        twice <= 0 ? 0 : (twice + 2 * std::int64_t{scale.logical} - 1) / (2 * scale.logical);
    return static_cast<int>(std::min<std::int64_t>(pixel, device_size));
}

// The device pixels that show logical pixels from `from` up to `to` along one axis, as first
// and count. A span that reaches the logical far edge reaches the device's: a device size
// rounded up has a last pixel whose centre lies just beyond the logical one.
constexpr std::pair<int, int> device_span(int from, int to, PixelScale scale, int logical_size,
                                          int device_size) noexcept
{
    const int first = first_device_pixel(from, scale, device_size);
    const int end = to >= logical_size ? device_size : first_device_pixel(to, scale, device_size);
    return {first, end - first};
}

// The device pixels that show a rectangle of a logical_width x logical_height area drawn into
// device_width x device_height.
constexpr Rect device_rect(const Rect& logical, PixelScale scale, int logical_width,
                           int logical_height, int device_width, int device_height) noexcept
{
    const auto [left, width] =
        device_span(logical.x, logical.x + logical.w, scale, logical_width, device_width);
    const auto [top, height] =
        device_span(logical.y, logical.y + logical.h, scale, logical_height, device_height);
    return Rect{left, top, width, height};
}

// Fills `map` (one entry per device pixel along one axis) with the logical pixel each shows.
inline void map_device_axis(int* map, int device_size, int logical_size, PixelScale scale) noexcept
{
    for (int at = 0; at < device_size; ++at) {
        map[at] = logical_pixel(at, scale, logical_size);
    }
}

}  // namespace bgi::backend
