// Forced ahead of main.cpp (-include) to build the tight walk: floor_names.h's renames carried on
// from floor_* to tight_*, so this third compilation of the program's recursion defines names of
// its own and hands its segments to tight_layer.cpp.
#pragma once

#include "floor_names.h"

#define floor_main tight_main
#define floor_l tight_l
#define floor_cul tight_cul
#define floor_spokex tight_spokex
#define floor_spokey tight_spokey
#define floor_arbore tight_arbore
#define floor_initwindow tight_initwindow
#define floor_setcolor tight_setcolor
#define floor_getcolor tight_getcolor
#define floor_getmaxx tight_getmaxx
#define floor_getmaxy tight_getmaxy
#define floor_line tight_line
#define floor_getpixel tight_getpixel
#define floor_swapbuffers tight_swapbuffers
#define floor_Sleep tight_Sleep
