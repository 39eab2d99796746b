// The whole figure as main.cpp draws it, against the floor: the same recursion drawing nothing.
// Their ratio is what the graphics layer costs on top of the program's own arithmetic.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "floor.h"
#include "graphics.h"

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

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// The figure's time is the benchmark's; each iteration also draws the floor right after it, so
// the ratio compares the two under the same conditions, whatever the clock and cache do.
void BM_Figure(benchmark::State& state)
{
    open_window_once();
    double figure_total = 0;
    double floor_total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        draw_figure();
        const auto middle = Clock::now();
        draw_floor();
        const auto end = Clock::now();
        state.SetIterationTime(seconds(middle - start));
        figure_total += seconds(middle - start);
        floor_total += seconds(end - middle);
    }
    if (l != start_length) {
        state.SkipWithError("the figure left l changed");
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor_total * 1e3 / iterations;
    state.counters["figure/floor"] = figure_total / floor_total;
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
