// The surface's line walk against a plain 64-bit walk on an unbounded plane, clipped afterwards.
// Lines too long to walk step by step are checked by starting the same walk at the first step
// that can reach the surface, from a state derived with exact arithmetic; that derivation is
// itself checked against the full walk.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "surface.h"

namespace {

using Pixel = std::pair<int, int>;  // x, y
using Pixels = std::set<Pixel>;

std::int64_t magnitude(std::int64_t v)
{
    return v < 0 ? -v : v;
}

// The walk: paint, stop after the second end, otherwise step by the doubled error term.
struct Walk {
    std::int64_t x2, y2, dx, dy, sx, sy;
    std::int64_t x, y, err;

    Walk(std::int64_t x1, std::int64_t y1, std::int64_t x2_, std::int64_t y2_)
        : x2(x2_),
          y2(y2_),
          dx(magnitude(x2_ - x1)),
          dy(magnitude(y2_ - y1)),
          sx(x1 < x2_ ? 1 : -1),
          sy(y1 < y2_ ? 1 : -1),
          x(x1),
          y(y1),
          err(dx - dy)
    {
    }

    bool at_end() const { return x == x2 && y == y2; }

    void step()
    {
        const std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }

    // Moves to step i (counted along the longer axis, x on a tie) without walking there: the
    // minor offset is floor((2 * dminor * i + dmajor) / (2 * dmajor)), and the error term is what
    // the moves so far left of dx - dy. Both come from dminor * i divided by dmajor, with no wider
    // type: the extents are differences of ints, so they and i are below 2^32 and the product
    // below 2^64; the offset is the quotient, rounded up where twice the remainder reaches
    // dmajor, and the error term is off dx - dy by what the offset leaves of the product.
    void jump_to(std::int64_t x1, std::int64_t y1, std::uint64_t i)
    {
        const bool x_major = dx >= dy;
        const auto major = static_cast<std::uint64_t>(x_major ? dx : dy);
        const auto minor = static_cast<std::uint64_t>(x_major ? dy : dx);
        if (major > UINT32_MAX || i > major) {
            ADD_FAILURE() << "a jump to step " << i << " of " << major;
            return;
        }
        std::uint64_t m = 0;
        std::int64_t left = 0;  // minor * i - m * major, in [-major / 2, major / 2)
        if (major != 0) {
            const std::uint64_t product = minor * i;
            m = product / major;
            left = static_cast<std::int64_t>(product % major);
            if (2 * static_cast<std::uint64_t>(left) >= major) {
                ++m;
                left -= static_cast<std::int64_t>(major);
            }
        }
        const auto moves_major = static_cast<std::int64_t>(i);
        const auto moves_minor = static_cast<std::int64_t>(m);
        x = x1 + sx * (x_major ? moves_major : moves_minor);
        y = y1 + sy * (x_major ? moves_minor : moves_major);
        err = dx - dy + (x_major ? -left : left);
    }
};

bool on(std::int64_t x, std::int64_t y, int width, int height)
{
    return x >= 0 && y >= 0 && x < width && y < height;
}

constexpr std::int64_t longest_full_walk = 50'000'000;

// The pixels of the walk from (x1, y1) to (x2, y2) that land on a width x height surface.
Pixels expected_pixels(int x1, int y1, int x2, int y2, int width, int height)
{
    Walk walk(x1, y1, x2, y2);
    const std::int64_t major_extent = std::max(walk.dx, walk.dy);
    std::int64_t steps = major_extent;
    if (major_extent > longest_full_walk) {
        // Only steps whose major coordinate lies on the surface can paint there.
        const bool x_major = walk.dx >= walk.dy;
        const std::int64_t start = x_major ? x1 : y1;
        const std::int64_t sign = x_major ? walk.sx : walk.sy;
        const std::int64_t limit = x_major ? width : height;
        const std::int64_t to_zero = sign * (0 - start);
        const std::int64_t to_limit = sign * (limit - 1 - start);
        const std::int64_t first = std::max<std::int64_t>(0, std::min(to_zero, to_limit));
        const std::int64_t last = std::min(major_extent, std::max(to_zero, to_limit));
        if (first > last) {
            return {};
        }
        walk.jump_to(x1, y1, static_cast<std::uint64_t>(first));
        steps = last - first;
    }
    Pixels pixels;
    for (std::int64_t i = 0;; ++i) {
        if (on(walk.x, walk.y, width, height)) {
            pixels.emplace(static_cast<int>(walk.x), static_cast<int>(walk.y));
        }
        if (walk.at_end() || i == steps) {
            return pixels;
        }
        walk.step();
    }
}

constexpr int paint_color = 13;

// What draw_line painted on a fresh surface, and what it returned.
struct Drawn {
    Pixels pixels;
    bool any = false;
    std::string stray;  // a pixel of another colour than the one painted, if any
};

Drawn draw(int x1, int y1, int x2, int y2, int width, int height)
{
    auto surface = bgi::Surface::create(width, height);
    Drawn drawn;
    if (!surface) {
        drawn.stray = "no surface";
        return drawn;
    }
    surface->set_color(paint_color);
    drawn.any = surface->draw_line(x1, y1, x2, y2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int color = surface->pixel(x, y);
            if (color == paint_color) {
                drawn.pixels.emplace(x, y);
            } else if (color != 0 && drawn.stray.empty()) {
                drawn.stray = "colour " + std::to_string(color) + " at " + std::to_string(x) + "," +
                              std::to_string(y);
            }
        }
    }
    return drawn;
}

std::string describe(const Pixels& pixels)
{
    std::string out;
    for (const auto& [x, y] : pixels) {
        out += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
    return pixels.empty() ? std::string(" none") : out;
}

// Pixels in one set and not in the other, both ways, for a failure message.
std::string difference(const Pixels& expected, const Pixels& actual)
{
    Pixels missing;
    Pixels extra;
    for (const Pixel& p : expected) {
        if (actual.count(p) == 0) {
            missing.insert(p);
        }
    }
    for (const Pixel& p : actual) {
        if (expected.count(p) == 0) {
            extra.insert(p);
        }
    }
    return "missing" + describe(missing) + "; extra" + describe(extra);
}

constexpr int width = 40;
constexpr int height = 30;

struct Segment {
    const char* what;
    int x1, y1, x2, y2;
};

const Segment segments[] = {
    // From the middle into each octant, along both axes both ways, and the four diagonals.
    {"octant 1", 20, 15, 27, 18},
    {"octant 2", 20, 15, 23, 22},
    {"octant 3", 20, 15, 17, 22},
    {"octant 4", 20, 15, 13, 18},
    {"octant 5", 20, 15, 13, 12},
    {"octant 6", 20, 15, 17, 8},
    {"octant 7", 20, 15, 23, 8},
    {"octant 8", 20, 15, 27, 12},
    {"right", 20, 15, 27, 15},
    {"left", 20, 15, 13, 15},
    {"down", 20, 15, 20, 22},
    {"up", 20, 15, 20, 8},
    {"tie down right", 20, 15, 27, 22},
    {"tie down left", 20, 15, 13, 22},
    {"tie up left", 20, 15, 13, 8},
    {"tie up right", 20, 15, 27, 8},
    {"odd slope, half steps", 3, 4, 9, 7},
    {"odd slope reversed", 9, 7, 3, 4},
    {"zero length", 5, 6, 5, 6},
    {"zero length at the far corner", width - 1, height - 1, width - 1, height - 1},
    {"corner to corner", 0, 0, width - 1, height - 1},
    {"corner to corner, other diagonal", width - 1, 0, 0, height - 1},
    {"along the last row", width - 1, height - 1, 0, height - 1},
    // Partly off the surface.
    {"in from the left", -10, 5, 50, 20},
    {"through top and bottom", 20, -10, 25, 40},
    {"in through the top-left corner", -3, -3, 5, 5},
    {"from off the bottom-right", 45, 35, 30, 20},
    {"one end just off the right", 35, 2, width, 9},
    // Wholly off the surface.
    {"left of the surface", -5, 10, -1, 40},
    {"above the surface", 0, -5, width - 1, -1},
    {"right of the surface", 50, 0, 60, height - 1},
    {"past the top-left corner by one diagonal", -5, 3, 3, -5},
    {"past the top-left corner, tie", -4, 3, 3, -4},
    {"touching only the top-left corner", -3, 3, 3, -3},
    {"zero length off the surface", -1, -1, -1, -1},
    // Long shallow and steep lines crossing the surface.
    {"long shallow", -100000, 0, 100000, height - 1},
    {"long shallow, rising", -1000000, height - 1, 1000000, 0},
    {"long shallow from near the corner", -50, -1, 100000, 30},
    {"long steep", 0, -300000, width - 1, 300000},
    {"shallow line through the corner pixel", -1000, 1, 1000, -1},
    // The int limits.
    {"horizontal across all ints", INT_MIN, 15, INT_MAX, 15},
    {"horizontal across all ints, backwards", INT_MAX, 15, INT_MIN, 15},
    {"vertical across all ints", 15, INT_MIN, 15, INT_MAX},
    {"vertical across all ints, backwards", 15, INT_MAX, 15, INT_MIN},
    {"diagonal across all ints", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {"diagonal across all ints, backwards", INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    {"anti-diagonal missing the corner", INT_MIN, INT_MAX, INT_MAX, INT_MIN},
    {"anti-diagonal through the corner pixel", INT_MIN + 1, INT_MAX, INT_MAX, INT_MIN + 1},
    {"steep across all ints", -5, INT_MIN, 5, INT_MAX},
    {"steep across all ints, leaning left", 5, INT_MIN, -5, INT_MAX},
    {"steep across all ints, over the width", 0, INT_MIN, width - 1, INT_MAX},
    {"shallow across all ints, over the height", INT_MIN, height - 1, INT_MAX, 0},
    {"one row up across all ints", INT_MIN, -1, INT_MAX, 0},
    {"one row up across all ints, backwards", INT_MAX, 0, INT_MIN, -1},
    {"one row down, missing the surface", INT_MIN, 0, INT_MAX, -1},
    {"nearly diagonal across all ints", INT_MIN, INT_MIN, INT_MAX, INT_MAX - 1},
    {"nearly diagonal, steep", INT_MIN, INT_MIN, INT_MAX - 1, INT_MAX},
    {"from the far corner of the plane to the far pixel", INT_MIN, INT_MIN, width - 1, height - 1},
    {"from the far pixel to the far corner of the plane", width - 1, height - 1, INT_MIN, INT_MIN},
    {"from the near corner of the plane", INT_MAX, INT_MAX, 0, 0},
    {"half-line from the left", INT_MIN, 15, 20, 15},
    {"half-line from the top, leaning", 3, INT_MIN, 30, 20},
    {"far left, vertical", INT_MIN, INT_MAX, INT_MIN, INT_MIN},
    {"far corner, zero length", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"across a far corner of the plane", INT_MIN, INT_MAX, INT_MIN + 10, INT_MAX - 7},
};

TEST(LineWalk, MatchesTheReferenceWalk)
{
    for (const Segment& s : segments) {
        SCOPED_TRACE(testing::Message() << s.what << ": (" << s.x1 << ", " << s.y1 << ") to ("
                                        << s.x2 << ", " << s.y2 << ")");
        const Pixels expected = expected_pixels(s.x1, s.y1, s.x2, s.y2, width, height);
        const Drawn drawn = draw(s.x1, s.y1, s.x2, s.y2, width, height);
        EXPECT_EQ(drawn.pixels, expected) << difference(expected, drawn.pixels);
        EXPECT_EQ(drawn.any, !expected.empty()) << "draw_line's result";
        EXPECT_EQ(drawn.stray, "");
        for (const Pixel& end : {Pixel{s.x1, s.y1}, Pixel{s.x2, s.y2}}) {
            if (on(end.first, end.second, width, height)) {
                EXPECT_EQ(drawn.pixels.count(end), 1u)
                    << "end (" << end.first << ", " << end.second << ") not painted";
            }
        }
    }
}

// Lines across the whole int range whose pixels follow from symmetry alone, on a surface of the
// program's size.
TEST(LineWalk, KnownPixelsAcrossAllInts)
{
    constexpr int w = 800;
    constexpr int h = 600;
    const auto row = [](int y) {
        Pixels p;
        for (int x = 0; x < w; ++x) {
            p.emplace(x, y);
        }
        return p;
    };
    const auto column = [](int x) {
        Pixels p;
        for (int y = 0; y < h; ++y) {
            p.emplace(x, y);
        }
        return p;
    };
    Pixels diagonal;
    for (int i = 0; i < h; ++i) {
        diagonal.emplace(i, i);
    }
    const struct {
        Segment segment;
        Pixels pixels;
    } cases[] = {
        {{"horizontal", INT_MIN, 300, INT_MAX, 300}, row(300)},
        {{"horizontal, backwards", INT_MAX, 0, INT_MIN, 0}, row(0)},
        {{"vertical", 7, INT_MAX, 7, INT_MIN}, column(7)},
        {{"vertical at the last column", w - 1, INT_MIN, w - 1, INT_MAX}, column(w - 1)},
        {{"diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX}, diagonal},
        {{"diagonal into the corner", INT_MAX, INT_MAX, 0, 0}, diagonal},
        // x + y is -1 all along: it passes the corner pixel by one.
        {{"anti-diagonal", INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {}},
        {{"anti-diagonal one further", INT_MIN + 1, INT_MAX, INT_MAX, INT_MIN + 1}, {{0, 0}}},
        // Ten columns over 2^32 - 1 rows: the step to the middle column falls just before row 0.
        {{"steep", -5, INT_MIN, 5, INT_MAX}, column(0)},
        // One row over 2^32 - 1 columns: the step up rounds half up, exactly at x = 0.
        {{"one row up", INT_MIN, -1, INT_MAX, 0}, row(0)},
    };
    for (const auto& c : cases) {
        const Segment& s = c.segment;
        SCOPED_TRACE(s.what);
        const Drawn drawn = draw(s.x1, s.y1, s.x2, s.y2, w, h);
        EXPECT_EQ(drawn.pixels, c.pixels) << difference(c.pixels, drawn.pixels);
        EXPECT_EQ(expected_pixels(s.x1, s.y1, s.x2, s.y2, w, h), c.pixels)
            << "the reference walk disagrees";
    }
}

// The jump used for long lines lands exactly where the full walk is, at every step.
TEST(LineWalk, JumpAgreesWithTheFullWalk)
{
    std::mt19937 random(20240611);
    const auto pick = [&random](std::int64_t low, std::int64_t high) {
        return low +
               static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    for (int line = 0; line < 400; ++line) {
        const std::int64_t x1 = pick(-20000, 20000);
        const std::int64_t y1 = pick(-20000, 20000);
        // Small extents often, to hit ties and short minor axes.
        const std::int64_t reach = line % 2 == 0 ? 20 : 20000;
        const std::int64_t x2 = x1 + pick(-reach, reach);
        const std::int64_t y2 = y1 + pick(-reach, reach);
        Walk full(x1, y1, x2, y2);
        for (std::uint64_t i = 0;; ++i) {
            Walk jumped(x1, y1, x2, y2);
            jumped.jump_to(x1, y1, i);
            ASSERT_TRUE(jumped.x == full.x && jumped.y == full.y && jumped.err == full.err)
                << "(" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ") at step " << i;
            if (full.at_end()) {
                break;
            }
            full.step();
        }
    }
}

// On lines too long to walk, where the jump's product of extent and step nears 2^64: a jump
// followed by one step of the walk lands where the jump to the next step does, and the jump to
// the last step lands on the second end.
TEST(LineWalk, JumpThenStepAgreesWithTheNextJumpOnTheLongestLines)
{
    const struct {
        const char* what;
        std::int64_t x1, y1, x2, y2;
    } lines[] = {
        {"the longest diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {"the longest anti-diagonal", INT_MIN, INT_MAX, INT_MAX, INT_MIN},
        {"shallow, one short of the diagonal", INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX},
        {"steep, one short of the diagonal", INT_MAX, INT_MIN, INT_MIN + 1, INT_MAX},
        {"shallow, half the height", INT_MAX, 0, INT_MIN, INT_MAX},
        {"steep, an odd width", -77777, INT_MAX, 1234567, INT_MIN},
        {"one row up", INT_MIN, -1, INT_MAX, 0},
    };
    std::mt19937 random(20261231);
    for (const auto& line : lines) {
        SCOPED_TRACE(line.what);
        const Walk start(line.x1, line.y1, line.x2, line.y2);
        const auto major = static_cast<std::uint64_t>(std::max(start.dx, start.dy));
        std::vector<std::uint64_t> steps = {0, 1, major / 2 - 1, major / 2, major - 2, major - 1};
        for (int k = 0; k < 200; ++k) {
            steps.push_back(random() % major);
        }
        for (const std::uint64_t i : steps) {
            Walk stepped = start;
            stepped.jump_to(line.x1, line.y1, i);
            stepped.step();
            Walk jumped = start;
            jumped.jump_to(line.x1, line.y1, i + 1);
            ASSERT_TRUE(stepped.x == jumped.x && stepped.y == jumped.y && stepped.err == jumped.err)
                << "at step " << i << ": stepped to (" << stepped.x << ", " << stepped.y << ") err "
                << stepped.err << ", jumped to (" << jumped.x << ", " << jumped.y << ") err "
                << jumped.err;
        }
        Walk last = start;
        last.jump_to(line.x1, line.y1, major);
        EXPECT_TRUE(last.at_end()) << "(" << last.x << ", " << last.y << ")";
    }
}

// Random segments around a small surface, most of them clipped, some wholly off it.
TEST(LineWalk, RandomSegmentsAroundASmallSurface)
{
    constexpr int w = 37;
    constexpr int h = 23;
    std::mt19937 random(7);
    const auto pick = [&random](int low, int high) {
        return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    const auto pick_end = [&pick, &random](int& x, int& y) {
        switch (random() % 3) {
            case 0:  // on the surface
                x = pick(0, w - 1);
                y = pick(0, h - 1);
                break;
            case 1:  // near it
                x = pick(-40, w + 40);
                y = pick(-40, h + 40);
                break;
            default:  // far off
                x = pick(-3000, 3000);
                y = pick(-3000, 3000);
                break;
        }
    };
    int failures = 0;
    int painted = 0;
    for (int n = 0; n < 20000 && failures < 5; ++n) {
        int x1 = 0;
        int y1 = 0;
        int x2 = 0;
        int y2 = 0;
        pick_end(x1, y1);
        pick_end(x2, y2);
        const Pixels expected = expected_pixels(x1, y1, x2, y2, w, h);
        const Drawn drawn = draw(x1, y1, x2, y2, w, h);
        painted += expected.empty() ? 0 : 1;
        if (drawn.pixels != expected || drawn.any != !expected.empty()) {
            ++failures;
            ADD_FAILURE() << "(" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2
                          << "): " << difference(expected, drawn.pixels) << "; returned "
                          << drawn.any;
        }
    }
    EXPECT_GT(painted, 5000) << "too few segments reached the surface to test the clipping";
}

TEST(Surface, CreateAcceptsOnlySidesFromOneTo16384)
{
    const struct {
        int width, height;
        bool made;
    } cases[] = {
        {1, 1, true},      {16384, 1, true},  {1, 16384, true},    {33, 65, true},
        {0, 1, false},     {1, 0, false},     {-1, 5, false},      {5, -1, false},
        {16385, 1, false}, {1, 16385, false}, {INT_MIN, 1, false}, {INT_MAX, INT_MAX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const auto surface = bgi::Surface::create(c.width, c.height);
        ASSERT_EQ(surface != nullptr, c.made);
        if (!surface) {
            continue;
        }
        EXPECT_EQ(surface->width(), c.width);
        EXPECT_EQ(surface->height(), c.height);
        EXPECT_EQ(surface->tiles_x(), (c.width + 31) / 32);
        EXPECT_EQ(surface->tiles_y(), (c.height + 31) / 32);
        EXPECT_EQ(surface->color(), 15);
        EXPECT_FALSE(surface->any_damage());
        EXPECT_EQ(surface->pixel(0, 0), 0);
        EXPECT_EQ(surface->pixel(c.width - 1, c.height - 1), 0);
    }
}

using Tiles = std::set<std::pair<int, int>>;  // tx, ty

// Takes every damaged tile of the surface.
Tiles take_all(bgi::Surface& surface)
{
    Tiles taken;
    for (int ty = 0; ty < surface.tiles_y(); ++ty) {
        for (int tx = 0; tx < surface.tiles_x(); ++tx) {
            if (surface.take_tile(tx, ty)) {
                taken.emplace(tx, ty);
            }
        }
    }
    return taken;
}

// A 70 x 40 surface has 3 x 2 tiles, the last column and row of them partial.
class TileDamage : public testing::Test {
  protected:
    std::unique_ptr<bgi::Surface> surface = bgi::Surface::create(70, 40);

    Tiles take_all() { return ::take_all(*surface); }
};

TEST_F(TileDamage, APaintedPixelMarksItsTileUntilTaken)
{
    ASSERT_EQ(surface->tiles_x(), 3);
    ASSERT_EQ(surface->tiles_y(), 2);
    EXPECT_FALSE(surface->any_damage());
    EXPECT_TRUE(surface->draw_line(33, 5, 33, 5));
    EXPECT_TRUE(surface->any_damage());
    EXPECT_TRUE(surface->take_tile(1, 0));
    EXPECT_FALSE(surface->take_tile(1, 0)) << "a tile's damage is taken once";
    EXPECT_FALSE(surface->any_damage());
    EXPECT_EQ(take_all(), (std::set<std::pair<int, int>>{}));

    // The last, partial tile, and painting again after a take.
    surface->draw_line(69, 39, 69, 39);
    EXPECT_EQ(take_all(), (std::set<std::pair<int, int>>{{2, 1}}));
    surface->draw_line(33, 5, 33, 5);
    EXPECT_EQ(take_all(), (std::set<std::pair<int, int>>{{1, 0}}));
}

TEST_F(TileDamage, ALineMarksTheTilesItCrossesOnly)
{
    // Along row 35 from x 10 to 40: tiles (0, 1) and (1, 1); clipped from far off to the left.
    surface->draw_line(INT_MIN, 35, 40, 35);
    EXPECT_EQ(take_all(), (std::set<std::pair<int, int>>{{0, 1}, {1, 1}}));
}

TEST_F(TileDamage, ALineOffTheSurfaceMarksNothing)
{
    EXPECT_FALSE(surface->draw_line(-10, -1, 100, -1));
    EXPECT_FALSE(surface->draw_line(INT_MIN, INT_MAX, INT_MAX, INT_MIN));
    EXPECT_FALSE(surface->any_damage());
    EXPECT_EQ(take_all(), (std::set<std::pair<int, int>>{}));
}

// A segment marks the tile of every pixel it paints and no other, whichever way it runs: the
// short and the long walks mark once per tile rather than once per pixel, so a tile entered or
// left between two marks must still be marked, and one passed only at a corner must not be.
TEST(TileDamageAcrossTiles, ASegmentMarksExactlyTheTilesOfItsPixels)
{
    constexpr int w = 200;  // 7 x 5 tiles, the last column and row partial
    constexpr int h = 150;
    std::vector<Segment> cases = {
        {"one pixel at a tile's last column", 31, 40, 31, 40},
        {"one step right into the next tile", 31, 40, 32, 40},
        {"one step left into the previous tile", 32, 40, 31, 40},
        {"one step down into the next tile", 40, 63, 40, 64},
        {"one step up into the previous tile", 40, 64, 40, 63},
        {"diagonal step through a tile corner", 31, 31, 32, 32},
        {"diagonal step back through a tile corner", 32, 63, 31, 64},
        {"short walk within a tile", 33, 33, 40, 37},
        {"short walk ending on a tile's first pixel", 20, 10, 32, 14},
        {"short walk starting on a tile's last pixel", 63, 70, 70, 76},
        {"diagonal through three tile corners", 0, 0, 127, 127},
        {"anti-diagonal through tile corners", 127, 0, 0, 127},
        {"shallow across every tile column", 0, 5, w - 1, 100},
        {"shallow backwards", w - 1, 140, 0, 3},
        {"steep across every tile row", 60, 0, 100, h - 1},
        {"steep backwards", 150, h - 1, 130, 0},
        {"along a tile's last row", 5, 31, 190, 31},
        {"down a tile's first column", 64, 2, 64, 140},
        {"into the partial corner tile", 150, 100, w - 1, h - 1},
        {"clipped from far off", INT_MIN, 70, INT_MAX, 71},
        {"clipped through the corner", -40, -30, 240, 180},
    };
    std::mt19937 random(11);
    const auto pick = [&random](int low, int high) {
        return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    for (int n = 0; n < 3000; ++n) {
        const int x1 = pick(-20, w + 20);
        const int y1 = pick(-20, h + 20);
        // A third of them one step long, where the walk takes its shortest path.
        const int reach = n % 3 == 0 ? 1 : n % 3 == 1 ? 40 : 250;
        cases.push_back({"random", x1, y1, x1 + pick(-reach, reach), y1 + pick(-reach, reach)});
    }
    auto surface = bgi::Surface::create(w, h);
    ASSERT_TRUE(surface);
    int failures = 0;
    for (const Segment& s : cases) {
        Tiles expected;
        for (const Pixel& p : expected_pixels(s.x1, s.y1, s.x2, s.y2, w, h)) {
            expected.emplace(p.first / bgi::Surface::tile_size, p.second / bgi::Surface::tile_size);
        }
        surface->draw_line(s.x1, s.y1, s.x2, s.y2);
        const Tiles taken = take_all(*surface);
        if (taken != expected && ++failures <= 5) {
            std::string listed;
            for (const auto& [tx, ty] : taken) {
                listed += " (" + std::to_string(tx) + "," + std::to_string(ty) + ")";
            }
            ADD_FAILURE() << s.what << ": (" << s.x1 << ", " << s.y1 << ") to (" << s.x2 << ", "
                          << s.y2 << ") marked" << (listed.empty() ? " none" : listed) << ", not "
                          << expected.size() << " tiles";
        }
    }
    EXPECT_EQ(failures, 0);
}

// The window thread takes tiles and copies their pixels while the drawing thread paints. Each
// pixel is painted once, in a colour of its own segment, and the drawer publishes how many
// segments it has finished. A copy made after the reader saw k segments finished must hold all
// their pixels: the one pixel it could lose is one stored after the tile it lies in was taken,
// whose tile was not marked again. The segments are one and two pixels, longer walks within a
// tile and across tile edges, and walks clipped from off the surface, each kind painting its
// pixels before marking them in its own way. They run down and up the columns, a row of pixels
// apart: each store goes to a cache line of its own, which the reader's copy contends for.
TEST(TileDamageAcrossThreads, AReaderTakingTilesWhileTheDrawerPaintsMissesNoPixel)
{
    constexpr int w = 64;  // 2 x 3 tiles: the reader goes round them quickly
    constexpr int h = 96;
    struct Run {
        int x, y, length;  // down a column, upwards when length is negative
    };
    // Each column is cut into runs of these lengths, upwards in odd columns; the first run of
    // every fourth column comes in from far off the surface.
    const int lengths[] = {1, 2, 1, 5, 30, 2, 40, 7, 8};
    std::vector<Run> runs;
    for (int x = 0; x < w; ++x) {
        for (int done = 0, i = 0; done < h; ++i) {
            const int length =
                std::min(lengths[static_cast<std::size_t>(x + i) % std::size(lengths)], h - done);
            const int y = x % 2 == 0 ? done : h - 1 - done;
            runs.push_back({x, y, x % 2 == 0 ? length : -length});
            done += length;
        }
    }
    const auto colour_of = [](std::size_t run) { return static_cast<int>(1 + run % 15); };
    const auto draw_run = [&runs](bgi::Surface& surface, std::size_t i) {
        const Run& r = runs[i];
        const int step = r.length > 0 ? 1 : -1;
        const int last = r.y + r.length - step;
        const bool column_start = r.y == (step > 0 ? 0 : h - 1);
        const int first = column_start && r.x % 4 == 0 ? r.y - step * 100000 : r.y;
        surface.draw_line(r.x, first, r.x, last);
    };

    constexpr int trials = 1000;
    std::mt19937 random(5);
    long overlapping_passes = 0;
    int first_failure = -1;
    std::string failure;
    for (int trial = 0; trial < trials && first_failure < 0; ++trial) {
        auto surface = bgi::Surface::create(w, h);
        auto page = bgi::Surface::create(w, h);
        ASSERT_TRUE(surface && page);
        std::atomic<std::size_t> finished{0};
        std::atomic<bool> started{false};
        std::atomic<bool> drawing{true};
        std::thread reader([&] {
            started.store(true, std::memory_order_release);
            while (drawing.load(std::memory_order_acquire)) {
                const std::size_t seen = finished.load(std::memory_order_acquire);
                surface->copy_damage_to(*page);
                overlapping_passes += seen < runs.size() ? 1 : 0;
                // The last finished run is the one whose pixels a misordered mark would lose.
                if (seen == 0 || !failure.empty()) {
                    continue;
                }
                const Run& r = runs[seen - 1];
                const int step = r.length > 0 ? 1 : -1;
                for (int y = r.y; y != r.y + r.length; y += step) {
                    if (page->pixel(r.x, y) != colour_of(seen - 1)) {
                        failure = "run " + std::to_string(seen - 1) + " finished, pixel (" +
                                  std::to_string(r.x) + ", " + std::to_string(y) +
                                  ") not in the copy";
                        break;
                    }
                }
            }
        });
        while (!started.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            surface->set_color(colour_of(i));
            draw_run(*surface, i);
            finished.store(i + 1, std::memory_order_release);
            // Pauses of random length, so that the reader's takes land all along the drawing.
            for (auto pause = random() % 256; pause > 0; --pause) {
                std::atomic_signal_fence(std::memory_order_seq_cst);
            }
        }
        drawing.store(false, std::memory_order_release);
        reader.join();
        surface->copy_damage_to(*page);
        for (int y = 0; y < h && failure.empty(); ++y) {
            for (int x = 0; x < w; ++x) {
                if (page->pixel(x, y) != surface->pixel(x, y) || surface->pixel(x, y) == 0) {
                    failure = "after the drawing, pixel (" + std::to_string(x) + ", " +
                              std::to_string(y) + ") of the copy differs";
                    break;
                }
            }
        }
        if (!failure.empty()) {
            first_failure = trial;
        }
    }
    EXPECT_EQ(failure, "") << "in trial " << first_failure;

    EXPECT_GT(overlapping_passes, trials) << "the reader hardly ever ran while the drawer drew";
}

}  // namespace
