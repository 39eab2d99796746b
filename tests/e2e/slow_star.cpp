// main.cpp's star, drawn slowly: for the end-to-end tests that read the window back while the
// drawing goes on, so that new drawing keeps arriving while a present is on its way.
//   slow_star SEGMENTS PAUSE_MS HOLD_MS
// After every SEGMENTS segments the drawing sleeps PAUSE_MS milliseconds; the finished picture is
// held HOLD_MS milliseconds instead of main.cpp's five seconds; then it returns 0. main.cpp
// itself is compiled in, its entry point and its line() and Sleep() calls renamed to the three
// below (slow_drawing.cmake), so the figure is the program's own, segment for segment. Wrong
// arguments: the usage line on standard error, status 2.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "graphics.h"

int slow_star_figure();
void slow_star_line(int x1, int y1, int x2, int y2);
void slow_star_hold(unsigned long milliseconds);

namespace {

unsigned long segments_per_batch = 1;
unsigned long pause_ms = 0;
unsigned long hold_ms = 0;
unsigned long drawn_in_batch = 0;

// A whole decimal number of 0 up to `most`, and nothing else.
bool parse(const char* text, unsigned long most, unsigned long& value)
{
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && value <= most;
}

}  // namespace

void slow_star_line(int x1, int y1, int x2, int y2)
{
    line(x1, y1, x2, y2);
    if (++drawn_in_batch == segments_per_batch) {
        drawn_in_batch = 0;
        Sleep(pause_ms);
    }
}

void slow_star_hold(unsigned long)
{
    Sleep(hold_ms);
}

int main(int argc, char** argv)
{
    constexpr unsigned long most_ms = 60'000;
    if (argc != 4 || !parse(argv[1], 1'000'000, segments_per_batch) || segments_per_batch == 0 ||
        !parse(argv[2], most_ms, pause_ms) || !parse(argv[3], most_ms, hold_ms)) {
        std::fputs("usage: slow_star SEGMENTS PAUSE_MS HOLD_MS\n", stderr);
        return 2;
    }
    return slow_star_figure();
}
