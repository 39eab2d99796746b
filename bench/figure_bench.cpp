// The whole figure as main.cpp draws it, against the floor, the same recursion drawing nothing,
// and against the tight walk, the same recursion walking its segments into a plain byte image.
// The first ratio is what the graphics layer costs on top of the program's own arithmetic; the
// second is what it costs on top of the walk itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "floor.h"
#include "graphics.h"
#include "tight_walk.h"

// Defined by main.cpp, compiled with its entry point renamed.
extern double l;
extern int cul;
void arbore(int x, int y);

namespace {

constexpr double start_length = 519;  // main.cpp's l and cul before the first call
constexpr int start_colour = 9;
constexpr std::uint64_t figure_lines = 335922;
constexpr std::uint64_t figure_colours = 55987 + 1;  // one per arbore call, and main's BLACK

using Clock = std::chrono::steady_clock;

void open_window_once()
{
    static const bool opened = initwindow(800, 600, "Windows BGI", 0, 0, false, true) == 0;
    if (!opened) {
        std::abort();
    }
}

// main.cpp's drawing, less the hold. l comes back to 519 by itself; cul does not (55,987 calls
// leave it at 12), so both start each figure where the program starts them.
void draw_figure()
{
    l = start_length;
    cul = start_colour;
    setcolor(BLACK);
    arbore(getmaxx() / 2, getmaxy() / 2);
}

void draw_floor()
{
    floor_l = start_length;
    floor_cul = start_colour;
    floor_setcolor(BLACK);
    floor_arbore(floor_getmaxx() / 2, floor_getmaxy() / 2);
}

void draw_tight_walk()
{
    tight_l = start_length;
    tight_cul = start_colour;
    tight_setcolor(BLACK);
    tight_arbore(tight_getmaxx() / 2, tight_getmaxy() / 2);
}

// Whether the window's surface holds the tight walk's picture, pixel for pixel.
bool figure_matches_tight_walk()
{
    const std::uint8_t* image = tight_walk::image();
    for (int y = 0; y < tight_walk::height; ++y) {
        for (int x = 0; x < tight_walk::width; ++x) {
            if (getpixel(x, y) != image[y * tight_walk::width + x]) {
                return false;
            }
        }
    }
    return true;
}

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// The figure's time is the benchmark's; each iteration also draws the floor and the tight walk
// right after it, so the ratios compare them under the same conditions, whatever the clock and
// cache do.
void BM_Figure(benchmark::State& state)
{
    open_window_once();
    double figure_total = 0;
    double floor_total = 0;
    double tight_total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        draw_figure();
        const auto figure_end = Clock::now();
        draw_floor();
        const auto floor_end = Clock::now();
        draw_tight_walk();
        const auto end = Clock::now();
        state.SetIterationTime(seconds(figure_end - start));
        figure_total += seconds(figure_end - start);
        floor_total += seconds(floor_end - figure_end);
        tight_total += seconds(end - floor_end);
    }
    if (l != start_length) {
        state.SkipWithError("the figure left l changed");
        return;
    }
    if (!figure_matches_tight_walk()) {
        state.SkipWithError("the tight walk drew another picture than the figure");
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor_total * 1e3 / iterations;
    state.counters["figure/floor"] = figure_total / floor_total;
    state.counters["tight_walk_ms"] = tight_total * 1e3 / iterations;
    state.counters["figure/tight_walk"] = figure_total / tight_total;
    state.counters["ns/line"] = figure_total * 1e9 / iterations / static_cast<double>(figure_lines);
}
BENCHMARK(BM_Figure)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor alone; it also checks the recursion makes the figure's calls.
void BM_Floor(benchmark::State& state)
{
    floor_sink::Totals& totals = floor_sink::totals();
    const auto start = Clock::now();
    for (auto _ : state) {
        totals = {};
        draw_floor();
    }
    const double total = seconds(Clock::now() - start);
    if (totals.lines != figure_lines || totals.colours != figure_colours) {
        state.SkipWithError("the floor did not make the figure's calls");
        return;
    }
    if (floor_l != start_length) {
        state.SkipWithError("the floor left l changed");
        return;
    }
    benchmark::DoNotOptimize(totals.checksum);
    state.counters["ns/line"] =
        total * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(figure_lines);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
