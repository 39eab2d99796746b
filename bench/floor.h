// The floor: main.cpp compiled a second time under floor_* names (floor_names.h), drawing nothing.
#pragma once

#include <cstdint>

// Defined by that second compilation of main.cpp.
extern double floor_l;
extern int floor_cul;
void floor_arbore(int x, int y);
void floor_setcolor(int color);
int floor_getmaxx();
int floor_getmaxy();

namespace floor_sink {

// What floor_line and floor_setcolor were handed: enough to keep every argument alive, and to
// check the recursion made the calls the figure makes.
struct Totals {
    std::uint64_t lines = 0;
    std::uint64_t colours = 0;
    std::uint64_t checksum = 0;
};

Totals& totals();

}  // namespace floor_sink
