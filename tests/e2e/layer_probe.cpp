// Another program on the graphics layer, for behaviour hexstar itself never asks for. The first
// argument picks what it does:
//   second-window    asks for a second window while its first is open, which the layer refuses
//                    with an "Error" box, then draws on in the first
//   ignore-close     opens its window with the close flag false and holds it for 3 s
//   double-buffered  opens a double-buffered window, draws a diagonal, holds 3 s, swaps, holds 3 s
#include <cstring>

#include "graphics.h"

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "second-window") == 0) {
        initwindow(200, 100, "Probe", 0, 0, false, true);
        const int second = initwindow(100, 100, "Second", 300, 0, false, true);
        setcolor(LIGHTGREEN);
        line(0, 0, 199, 99);
        Sleep(200);
        return second == -1 ? 0 : 3;
    }
    if (std::strcmp(mode, "ignore-close") == 0) {
        initwindow(200, 100, "Probe", 0, 0, false, false);
        Sleep(3000);
        return 0;
    }
    if (std::strcmp(mode, "double-buffered") == 0) {
        initwindow(200, 100, "Probe", 0, 0, true, true);
        setcolor(LIGHTGREEN);
        line(0, 0, 199, 99);
        Sleep(3000);
        swapbuffers();
        Sleep(3000);
        return 0;
    }
    return 2;
}
