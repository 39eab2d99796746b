// hexstar: a six-armed star whose arms carry smaller stars, seven levels deep, drawn in four
// cycling light colours on black, held on screen for five seconds.
#include <cmath>

#include "graphics.h"

double l = 519;  // spoke length of the call now running
int cul = 9;     // colour the next call makes current once its spokes are drawn

// The spoke end at angle k (degrees) and distance l from the centre x, y. The product k * pi comes
// before the division, pi is 3.14159265 and the result truncates toward zero: all three fix pixels
// of the picture.
int spokex(int x, double k)
{
    return static_cast<int>(x + cos(k * 3.14159265 / 180) * l);
}

int spokey(int y, double k)
{
    return static_cast<int>(y - sin(k * 3.14159265 / 180) * l);
}

void arbore(int x, int y)
{
    double k;

    l = l / 2.74;
    for (k = 90; k < 450; k = k + 60) {
        line(x, y, spokex(x, k), spokey(y, k));
    }
    setcolor(cul);
    cul = cul + 1;
    if (cul > 12) {
        cul = 9;
    }
    if (l >= 1) {
        for (k = 90; k < 450; k = k + 60) {
            arbore(spokex(x, k), spokey(y, k));
        }
    }
    l = l * 2.74;
}

int main()
{
    initwindow(800, 600, "Windows BGI", 0, 0, false, true);
    setcolor(BLACK);
    int cy = getmaxy() / 2;
    int cx = getmaxx() / 2;
    arbore(cx, cy);
    Sleep(5000);
    return 0;
}
