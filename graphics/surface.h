// The drawing surface: a palette-indexed pixel grid, the current colour, the exact clipped line
// walk, and damage recorded per tile.
//
// One thread draws; another may read pixels and take damage at the same time. Pixels and tile
// flags are relaxed atomics, so a reader never races and the drawing path has no locked
// instruction. The drawer stores a segment's pixels first and then marks, with a release store,
// each tile they fell in: a short segment's one or two tiles at its end, a longer one's tiles as
// the walk leaves each and at its end. So every pixel store is followed, in the drawer's order,
// by a release mark of its tile. A reader takes a tile with an acquire exchange and then reads its
// pixels. A take that reads a mark sees every pixel stored before that mark. A take that races a
// segment and reads an older mark (or a clean tile) may miss the segment's pixels in that tile,
// but their mark is yet to come: it sets the tile again, and the next take sees them. So a reader
// that keeps taking never misses a pixel, and one that takes after the drawer is done sees them
// all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace bgi {

class Surface {
  public:
    static constexpr int tile_size = 32;
    static constexpr int max_side = 16384;

    // A surface of width x height pixels (each 1..max_side), all colour 0, no damage; null when
    // the size is out of range or memory is short.
    static std::unique_ptr<Surface> create(int width, int height) noexcept;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    int color() const noexcept { return color_; }
    void set_color(int color) noexcept { color_ = static_cast<std::uint8_t>(color); }

    // Paints the walk from (x1, y1) to (x2, y2) in the current colour, clipped; cost is bounded
    // by the pixels that land on the surface. True when any pixel was painted.
    bool draw_line(int x1, int y1, int x2, int y2) noexcept
    {
        const Pen pen = make_pen();
        if (!pen.on_surface(x1, y1) || !pen.on_surface(x2, y2)) {
            return draw_clipped(x1, y1, x2, y2);
        }
        // Most segments of a small figure span at most one pixel each way: the walk paints the
        // first end and then steps straight onto the second (the same pixel again when they meet:
        // cheaper than telling). Both ends share a tile unless a coordinate crosses a multiple of
        // tile_size, where the two differ in a bit above the tile's.
        if (x2 - x1 >= -1 && x2 - x1 <= 1 && y2 - y1 >= -1 && y2 - y1 <= 1) {
            pen.put(x1, y1);
            pen.put(x2, y2);
            // The tiles' fields read afresh, after the stores: held from before, they would not
            // fit in the registers a call may use freely.
            const Pen marker = make_pen();
            marker.mark(x1, y1);
            if (((x1 ^ x2) | (y1 ^ y2)) >= tile_size) {
                marker.mark(x2, y2);
            }
            return true;
        }
        draw_inside(x1, y1, x2, y2);
        return true;
    }

    // Colour of an on-surface pixel; any thread.
    std::uint8_t pixel(int x, int y) const noexcept
    {
        return pixels_[index(x, y)].load(std::memory_order_relaxed);
    }

    int tiles_x() const noexcept { return tiles_x_; }
    int tiles_y() const noexcept { return tiles_y_; }
    // Whether any tile holds pixels not yet taken; any thread.
    bool any_damage() const noexcept;
    // Clears a tile's damage and says whether it had any; the reader's side.
    bool take_tile(int tx, int ty) noexcept
    {
        return tiles_[static_cast<std::size_t>(ty * tiles_x_ + tx)].exchange(
                   0, std::memory_order_acquire) != 0;
    }

    // Copies the pixels of every damaged tile into `page`, a surface of the same size, taking
    // their damage here and marking it there: a double-buffered window's swap, which shows the
    // page while drawing goes on here.
    void copy_damage_to(Surface& page) noexcept;

  private:
    Surface(int width, int height, std::unique_ptr<std::atomic<std::uint8_t>[]> pixels,
            std::unique_ptr<std::atomic<std::uint8_t>[]> tiles) noexcept;

    std::size_t index(int x, int y) const noexcept
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    // What painting needs, copied out of the surface: the compiler cannot prove that a store to an
    // atomic byte leaves the surface's own fields alone, but a local copy it can keep in registers.
    struct Pen {
        std::atomic<std::uint8_t>* pixels;
        std::atomic<std::uint8_t>* tiles;
        unsigned width;
        unsigned height;
        unsigned tiles_x;
        std::uint8_t color;

        bool on_surface(int x, int y) const noexcept
        {
            return static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height;
        }
        // The next five take on-surface coordinates only. Indices are reckoned in 32 bits, which
        // hold max_side squared: the fewest instructions and registers.
        std::atomic<std::uint8_t>* pixel_at(int x, int y) const noexcept
        {
            return pixels + (static_cast<unsigned>(y) * width + static_cast<unsigned>(x));
        }
        std::atomic<std::uint8_t>* tile_at(int x, int y) const noexcept
        {
            return tiles + ((static_cast<unsigned>(y) / tile_size) * tiles_x +
                            static_cast<unsigned>(x) / tile_size);
        }
        // A pixel stored, its tile not yet marked: the caller marks it after.
        void put(int x, int y) const noexcept
        {
            pixel_at(x, y)->store(color, std::memory_order_relaxed);
        }
        // Release: whoever takes this tile also sees the pixels stored in it before.
        void mark(int x, int y) const noexcept
        {
            tile_at(x, y)->store(1, std::memory_order_release);
        }
        void paint(int x, int y) const noexcept
        {
            put(x, y);
            mark(x, y);
        }
    };

    Pen make_pen() const noexcept
    {
        return Pen{pixels_.get(),
                   tiles_.get(),
                   static_cast<unsigned>(width_),
                   static_cast<unsigned>(height_),
                   static_cast<unsigned>(tiles_x_),
                   color_};
    }
    void draw_inside(int x1, int y1, int x2, int y2) const noexcept;
    // The walk between ends on the surface; without across_tiles, the ends share a tile.
    template <bool across_tiles>
    void walk_inside(int x1, int y1, int x2, int y2) const noexcept;
    bool draw_clipped(int x1, int y1, int x2, int y2) noexcept;

    int width_;
    int height_;
    int tiles_x_;
    int tiles_y_;
    std::uint8_t color_ = 15;
    std::unique_ptr<std::atomic<std::uint8_t>[]> pixels_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> tiles_;
};

}  // namespace bgi
