// The tight walk: main.cpp compiled once more under tight_* names (tight_names.h), its segments
// walked into a plain byte image by tight_layer.cpp. It is what drawing the figure costs with
// nothing of the layer's own: no atomics, no damage, no wake.
#pragma once

#include <cstdint>

// Defined by that third compilation of main.cpp.
extern double tight_l;
extern int tight_cul;
void tight_arbore(int x, int y);
void tight_setcolor(int color);
int tight_getmaxx();
int tight_getmaxy();

namespace tight_walk {

constexpr int width = 800;
constexpr int height = 600;

// The image drawn so far, width x height colour indices, row by row.
const std::uint8_t* image();

}  // namespace tight_walk
