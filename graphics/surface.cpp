#include "surface.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace bgi {

std::unique_ptr<Surface> Surface::create(int width, int height) noexcept
{
    if (width < 1 || height < 1 || width > max_side || height > max_side) {
        return nullptr;
    }
    const auto pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto tile_count = static_cast<std::size_t>((width + tile_size - 1) / tile_size) *
                            static_cast<std::size_t>((height + tile_size - 1) / tile_size);
    // Value-initialised: every pixel colour 0, every tile clean.
    std::unique_ptr<std::atomic<std::uint8_t>[]> pixels(
        new (std::nothrow) std::atomic<std::uint8_t>[pixel_count]());
    std::unique_ptr<std::atomic<std::uint8_t>[]> tiles(new (std::nothrow)
                                                           std::atomic<std::uint8_t>[tile_count]());
    if (!pixels || !tiles) {
        return nullptr;
    }
    return std::unique_ptr<Surface>(
        new (std::nothrow) Surface(width, height, std::move(pixels), std::move(tiles)));
}

Surface::Surface(int width, int height, std::unique_ptr<std::atomic<std::uint8_t>[]> pixels,
                 std::unique_ptr<std::atomic<std::uint8_t>[]> tiles) noexcept
    : width_(width),
      height_(height),
      tiles_x_((width + tile_size - 1) / tile_size),
      tiles_y_((height + tile_size - 1) / tile_size),
      pixels_(std::move(pixels)),
      tiles_(std::move(tiles))
{
}

bool Surface::any_damage() const noexcept
{
    const int count = tiles_x_ * tiles_y_;
    for (int i = 0; i < count; ++i) {
        if (tiles_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) != 0) {
            return true;
        }
    }
    return false;
}

void Surface::copy_damage_to(Surface& page) noexcept
{
    for (int ty = 0; ty < tiles_y_; ++ty) {
        for (int tx = 0; tx < tiles_x_; ++tx) {
            if (!take_tile(tx, ty)) {
                continue;
            }
            const int right = std::min((tx + 1) * tile_size, width_);
            const int bottom = std::min((ty + 1) * tile_size, height_);
            for (int y = ty * tile_size; y < bottom; ++y) {
                for (int x = tx * tile_size; x < right; ++x) {
                    page.pixels_[index(x, y)].store(pixel(x, y), std::memory_order_relaxed);
                }
            }
            page.tiles_[static_cast<std::size_t>(ty * tiles_x_ + tx)].store(
                1, std::memory_order_release);
        }
    }
}

void Surface::draw_inside(int x1, int y1, int x2, int y2) const noexcept
{
    // Ends that differ in no bit above the tile's share a tile, and so does all between.
    if (((x1 ^ x2) | (y1 ^ y2)) < tile_size) {
        walk_inside<false>(x1, y1, x2, y2);
    } else {
        walk_inside<true>(x1, y1, x2, y2);
    }
}

template <bool across_tiles>
void Surface::walk_inside(int x1, int y1, int x2, int y2) const noexcept
{
    const Pen pen = make_pen();
    // Both ends on the surface, so every step is, and no term overflows: the plain walk, moving a
    // pointer through the pixels. Every step moves along the major axis, so the walk ends after
    // max(dx, dy) steps. Across tiles, the tile under the walk is marked as the walk leaves it,
    // after the pixels stored there; x and y being monotone, it never comes back to a tile.
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    const std::ptrdiff_t pixel_row = sy * static_cast<std::ptrdiff_t>(pen.width);
    [[maybe_unused]] const std::ptrdiff_t tile_row = sy * static_cast<std::ptrdiff_t>(pen.tiles_x);
    // Steps along each axis left before the walk enters the next tile column or row.
    const unsigned column = static_cast<unsigned>(x1) % tile_size;
    const unsigned row = static_cast<unsigned>(y1) % tile_size;
    [[maybe_unused]] unsigned column_left = sx > 0 ? tile_size - column : column + 1;
    [[maybe_unused]] unsigned row_left = sy > 0 ? tile_size - row : row + 1;
    std::atomic<std::uint8_t>* pixel = pen.pixel_at(x1, y1);
    std::atomic<std::uint8_t>* tile = pen.tile_at(x1, y1);
    int err = dx - dy;
    for (int steps = std::max(dx, dy);; --steps) {
        pixel->store(pen.color, std::memory_order_relaxed);
        if (steps == 0) {
            break;
        }
        const int e2 = 2 * err;
        std::atomic<std::uint8_t>* next_tile = tile;
        if (e2 >= -dy) {
            err -= dy;
            pixel += sx;
            if (across_tiles && --column_left == 0) {
                column_left = tile_size;
                next_tile += sx;
            }
        }
        if (e2 <= dx) {
            err += dx;
            pixel += pixel_row;
            if (across_tiles && --row_left == 0) {
                row_left = tile_size;
                next_tile += tile_row;
            }
        }
        if (across_tiles && next_tile != tile) {
            tile->store(1, std::memory_order_release);
            tile = next_tile;
        }
    }
    tile->store(1, std::memory_order_release);
}

namespace {

// The walk in closed form. Call the axis with the larger extent the major one (x on a tie): every
// step moves along it, so step i (0..da) sits at major offset i and minor offset
//     m(i) = floor((2 * db * i + da) / (2 * da)),
// which is where the walk's error term puts it. The clipped walk evaluates m without overflow for
// any int ends: da, db < 2^32, so db * i fits in 64 bits.
struct Axis {
    std::int64_t start;  // coordinate of the first end
    std::int64_t step;   // +1 or -1
    std::uint64_t extent;
    std::int64_t limit;  // the surface covers 0..limit-1 on this axis
};

std::uint64_t minor_offset(std::uint64_t i, std::uint64_t da, std::uint64_t db)
{
    if (da == 0) {
        return 0;
    }
    const std::uint64_t product = db * i;
    const std::uint64_t quotient = product / da;
    const std::uint64_t remainder = product % da;
    return quotient + (2 * remainder >= da ? 1 : 0);
}

// The offsets o in [0, extent] with start + step * o in [0, limit); false when there are none.
bool offsets_on_surface(const Axis& axis, std::uint64_t& first, std::uint64_t& last)
{
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (axis.step > 0) {
        low = -axis.start;
        high = axis.limit - 1 - axis.start;
    } else {
        low = axis.start - (axis.limit - 1);
        high = axis.start;
    }
    if (low < 0) {
        low = 0;
    }
    if (high > static_cast<std::int64_t>(axis.extent)) {
        high = static_cast<std::int64_t>(axis.extent);
    }
    if (low > high) {
        return false;
    }
    first = static_cast<std::uint64_t>(low);
    last = static_cast<std::uint64_t>(high);
    return true;
}

// The first step in [low, high] whose minor offset reaches target; m grows with i.
std::uint64_t first_step_reaching(std::uint64_t target, std::uint64_t low, std::uint64_t high,
                                  std::uint64_t da, std::uint64_t db)
{
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (minor_offset(mid, da, db) >= target) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

}  // namespace

bool Surface::draw_clipped(int x1, int y1, int x2, int y2) noexcept
{
    const std::int64_t ax1 = x1;
    const std::int64_t ay1 = y1;
    const std::int64_t ax2 = x2;
    const std::int64_t ay2 = y2;
    const Axis x{ax1, ax1 < ax2 ? 1 : -1,
                 static_cast<std::uint64_t>(ax2 > ax1 ? ax2 - ax1 : ax1 - ax2), width_};
    const Axis y{ay1, ay1 < ay2 ? 1 : -1,
                 static_cast<std::uint64_t>(ay2 > ay1 ? ay2 - ay1 : ay1 - ay2), height_};
    const bool x_major = x.extent >= y.extent;
    const Axis& major = x_major ? x : y;
    const Axis& minor = x_major ? y : x;
    const std::uint64_t da = major.extent;
    const std::uint64_t db = minor.extent;

    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t minor_first = 0;
    std::uint64_t minor_last = 0;
    if (!offsets_on_surface(major, first, last) ||
        !offsets_on_surface(minor, minor_first, minor_last)) {
        return false;
    }
    // Narrow the major steps to those whose minor offset lies in [minor_first, minor_last].
    first = first_step_reaching(minor_first, first, last, da, db);
    if (minor_offset(first, da, db) < minor_first) {
        return false;
    }
    const std::uint64_t past = first_step_reaching(minor_last + 1, first, last, da, db);
    if (minor_offset(past, da, db) > minor_last) {
        if (past == first) {
            return false;
        }
        last = past - 1;
    }

    // Walk the visible steps incrementally: product = db * i kept as quotient and remainder by da.
    const Pen pen = make_pen();
    std::uint64_t quotient = da == 0 ? 0 : (db * first) / da;
    std::uint64_t remainder = da == 0 ? 0 : (db * first) % da;
    for (std::uint64_t i = first;; ++i) {
        const std::uint64_t m = quotient + (da != 0 && 2 * remainder >= da ? 1 : 0);
        const std::int64_t a = major.start + major.step * static_cast<std::int64_t>(i);
        const std::int64_t b = minor.start + minor.step * static_cast<std::int64_t>(m);
        if (x_major) {
            pen.paint(static_cast<int>(a), static_cast<int>(b));
        } else {
            pen.paint(static_cast<int>(b), static_cast<int>(a));
        }
        if (i == last) {
            return true;
        }
        remainder += db;
        if (remainder >= da) {  // db <= da, so at most once
            remainder -= da;
            ++quotient;
        }
    }
}

}  // namespace bgi
