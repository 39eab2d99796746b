// A recording double of the public drawing calls: no surface and no window, only the calls the
// program made, in order, with their arguments, so a test can read the figure back as calls.
#pragma once

#include <string>
#include <vector>

namespace figure_double {

enum class Kind {
    initwindow,
    setcolor,
    getcolor,
    getmaxx,
    getmaxy,
    line,
    getpixel,
    swapbuffers,
    sleep
};

struct Call {
    Kind kind = Kind::initwindow;
    // initwindow: width, height, left, top; setcolor: the colour; line: x1, y1, x2, y2;
    // getpixel: x, y.
    int args[4] = {};
    std::string title;  // initwindow only
    bool dbflag = false;
    bool closeflag = false;
    unsigned long milliseconds = 0;  // Sleep only
    int color = 0;                   // the current colour when the call was made
};

// Every call made so far.
std::vector<Call>& calls();

// The colour the calls so far have left current.
int current_color();

// The call as source text, colours by name: "setcolor(LIGHTBLUE)", "line(1, 2, 3, 4)".
std::string describe(const Call& call);

// The BGI name of a colour number, or the number itself.
std::string color_name(int color);

}  // namespace figure_double
