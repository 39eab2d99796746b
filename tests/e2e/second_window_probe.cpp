// Another program on the graphics layer: it asks for a second window while its first is open,
// which the layer refuses with an "Error" box, and then draws on in the first.
#include "graphics.h"

int main()
{
    initwindow(200, 100, "Probe", 0, 0, false, true);
    const int second = initwindow(100, 100, "Second", 300, 0, false, true);
    setcolor(LIGHTGREEN);
    line(0, 0, 199, 99);
    Sleep(200);
    return second == -1 ? 0 : 3;
}
