// The line walk on an 800 x 600 surface: the 1-2 pixel segments that make up most of the figure,
// medium segments like its upper levels' spokes, and long lines clipped from far off the surface.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "surface.h"

namespace {

constexpr int width = 800;
constexpr int height = 600;

struct Segment {
    int x1, y1, x2, y2;
};

// Ends one pixel or less apart on each axis, anywhere on the surface: 1 or 2 pixels painted. Six
// in seven segments of the figure are of this kind.
std::vector<Segment> short_segments()
{
    std::minstd_rand random(1);
    std::uniform_int_distribution<int> x(1, width - 2);
    std::uniform_int_distribution<int> y(1, height - 2);
    std::uniform_int_distribution<int> step(-1, 1);
    std::vector<Segment> segments(4096);
    for (Segment& s : segments) {
        s.x1 = x(random);
        s.y1 = y(random);
        s.x2 = s.x1 + step(random);
        s.y2 = s.y1 + step(random);
    }
    return segments;
}

// 60 pixels long at the figure's six spoke angles, both ends on the surface.
std::vector<Segment> medium_segments()
{
    std::minstd_rand random(2);
    std::uniform_int_distribution<int> x(60, width - 61);
    std::uniform_int_distribution<int> y(60, height - 61);
    std::vector<Segment> segments(1024);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const double angle = (90.0 + 60.0 * static_cast<double>(i % 6)) * 3.14159265 / 180;
        Segment& s = segments[i];
        s.x1 = x(random);
        s.y1 = y(random);
        s.x2 = s.x1 + static_cast<int>(std::cos(angle) * 60);
        s.y2 = s.y1 - static_cast<int>(std::sin(angle) * 60);
    }
    return segments;
}

// Ends far off the surface, out to the ends of int: the walk must skip straight to the visible
// part. One of them misses the surface altogether.
std::vector<Segment> long_clipped_segments()
{
    return {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {INT_MIN, 300, INT_MAX, 300},
        {400, INT_MIN, 400, INT_MAX},
        {INT_MIN, 0, INT_MAX, height - 1},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN},  // passes just above the top-left corner
        {-1000000, -500, 1000000, 1100},
        {-5, -5, width + 100, height + 100},
    };
}

std::uint64_t pixels_in_walks(const std::vector<Segment>& segments)
{
    std::uint64_t pixels = 0;
    for (const Segment& s : segments) {
        pixels +=
            static_cast<std::uint64_t>(std::max(std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1))) + 1;
    }
    return pixels;
}

void draw_all(benchmark::State& state, const std::vector<Segment>& segments)
{
    auto surface = bgi::Surface::create(width, height);
    if (!surface) {
        state.SkipWithError("no surface");
        return;
    }
    int colour = 9;
    for (auto _ : state) {
        surface->set_color(colour);
        colour = colour == 12 ? 9 : colour + 1;
        for (const Segment& s : segments) {
            benchmark::DoNotOptimize(surface->draw_line(s.x1, s.y1, s.x2, s.y2));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segments.size()));
}

void BM_LineShort(benchmark::State& state)
{
    const auto segments = short_segments();
    draw_all(state, segments);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels_in_walks(segments)),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineShort);

void BM_LineMedium(benchmark::State& state)
{
    const auto segments = medium_segments();
    draw_all(state, segments);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels_in_walks(segments)),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineMedium);

void BM_LineLongClipped(benchmark::State& state)
{
    draw_all(state, long_clipped_segments());
}
BENCHMARK(BM_LineLongClipped);

}  // namespace
