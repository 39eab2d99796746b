// graphics.h: BGI-style drawing on one window of fixed pixel size.
//
// The window is served by a thread of its own: it shows the drawing as it is made, repaints after
// being covered or minimised and answers close requests at any moment, while the caller's thread
// draws or sleeps. Call the drawing functions from one thread only. No call throws.
#pragma once

// The sixteen BGI colour numbers.
enum colors {
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    MAGENTA,
    BROWN,
    LIGHTGRAY,
    DARKGRAY,
    LIGHTBLUE,
    LIGHTGREEN,
    LIGHTCYAN,
    LIGHTRED,
    LIGHTMAGENTA,
    YELLOW,
    WHITE
};

// Opens a fixed-size window whose drawing surface is width x height pixels, filled with BLACK,
// titled title, its frame's outer top-left corner at (left, top), shows it and makes it current
// with WHITE as the drawing colour; returns 0, or -1 after an "Error" box with the reason.
// dbflag false: every drawing call shows at once; true: drawing shows only at swapbuffers().
// closeflag true: a request to close the window ends the process with status 0; false: ignored.
// One window per process: a second call fails.
int initwindow(int width, int height, const char* title = "Windows BGI", int left = 0, int top = 0,
               bool dbflag = false, bool closeflag = true);

// Makes colour (0..15) current for the drawing calls that follow; other numbers are ignored.
void setcolor(int color);

// The current drawing colour.
int getcolor();

// The largest x of the current surface: its width less one.
int getmaxx();

// The largest y of the current surface: its height less one.
int getmaxy();

// Paints the straight one-pixel segment from (x1, y1) to (x2, y2), both ends included, in the
// current colour; pixels off the surface are skipped. Any int coordinates are accepted.
void line(int x1, int y1, int x2, int y2);

// The colour number of pixel (x, y), or -1 when it lies off the surface.
int getpixel(int x, int y);

// With dbflag true: shows everything drawn so far. With dbflag false there is nothing to do.
void swapbuffers();

// Every call above but initwindow, when no window is current, shows "Drawing operation was
// attempted when there was no current window." in an "Error" box and ends the process, status 0.

// Suspends the calling thread for at least milliseconds ms; the window stays served.
#if defined(_WIN32)
// The system's own Sleep from kernel32, declared exactly as <windows.h> declares it (DWORD is an
// unsigned long there), so a program may include both headers in either order.
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long dwMilliseconds);
#else
void Sleep(unsigned long milliseconds);
#endif
