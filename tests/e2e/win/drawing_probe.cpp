// A program on the graphics layer that keeps drawing: a line from the centre to a point that walks
// round the border, in the next colour every few milliseconds, so the picture changes all the
// time. It closes as hexstar does; left alone it ends after a minute, so it never outlives a test.
#include "graphics.h"

int main()
{
    initwindow(800, 600, "Windows BGI", 0, 0, false, true);
    const int right = getmaxx();
    const int bottom = getmaxy();
    const int border = 2 * (right + bottom);
    for (int step = 0; step < 6000; ++step) {
        // The point `walked` pixels along the border, clockwise from the top left corner.
        const int walked = (step * 7) % border;
        int x = 0;
        int y = 0;
        if (walked < right) {
            x = walked;
        } else if (walked < right + bottom) {
            x = right;
            y = walked - right;
        } else if (walked < 2 * right + bottom) {
            x = 2 * right + bottom - walked;
            y = bottom;
        } else {
            y = border - walked;
        }
        setcolor(1 + step % 15);
        line(right / 2, bottom / 2, x, y);
        Sleep(10);
    }
    return 0;
}
