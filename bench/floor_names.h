// Forced ahead of main.cpp (-include) to build the floor: every name main.cpp defines or calls is
// renamed to floor_*, so the floor is the program's own recursion, computing the same segment
// ends, with calls that draw nothing (floor_layer.cpp) in place of the graphics layer.
#pragma once

// Before the renames, so that the library's own declarations keep their names.
#include <cmath>

#define main floor_main
#define l floor_l
#define cul floor_cul
#define spokex floor_spokex
#define spokey floor_spokey
#define arbore floor_arbore
#define initwindow floor_initwindow
#define setcolor floor_setcolor
#define getcolor floor_getcolor
#define getmaxx floor_getmaxx
#define getmaxy floor_getmaxy
#define line floor_line
#define getpixel floor_getpixel
#define swapbuffers floor_swapbuffers
#define Sleep floor_Sleep
