// The recording double of graphics.h. It answers as a window of the size asked for would:
// getmaxx/getmaxy give the largest coordinates, getcolor the colour last made current.
#include "figure_double.h"

#include "graphics.h"
#include "sleep_hook.h"

namespace figure_double {

namespace {

// What the answering calls need to know. Until initwindow sets a size both extents are 0, so
// getmaxx and getmaxy give -1 and getpixel treats each point as outside.
struct State {
    int width = 0;
    int height = 0;
    int color = WHITE;
};

State& state()
{
    static State current;
    return current;
}

// Appends an entry stamped with the colour current before the call takes effect, and returns it
// for the caller to fill in. The reference points into a growing vector, so it must be used before
// the next call is recorded.
Call& record(Kind kind)
{
    Call call;
    call.kind = kind;
    call.color = state().color;
    return calls().emplace_back(std::move(call));
}

}  // namespace

// One list for the whole process, handed out by reference, so a caller can also clear it between
// runs. Clearing it leaves the size and colour in state() as they were.
std::vector<Call>& calls()
{
    static std::vector<Call> recorded;
    return recorded;
}

int current_color()
{
    return state().color;
}

// Numbers outside 0 to 15 come back as digits, so a bad colour stays readable: 1 gives "BLUE" and
// 16 gives "16".
std::string color_name(int color)
{
    static const char* const names[] = {"BLACK",    "BLUE",         "GREEN",      "CYAN",
                                        "RED",      "MAGENTA",      "BROWN",      "LIGHTGRAY",
                                        "DARKGRAY", "LIGHTBLUE",    "LIGHTGREEN", "LIGHTCYAN",
                                        "LIGHTRED", "LIGHTMAGENTA", "YELLOW",     "WHITE"};
    if (color >= 0 && color < 16) {
        return names[color];
    }
    return std::to_string(color);
}

std::string describe(const Call& call)
{
    const auto arg = [&call](int i) { return std::to_string(call.args[i]); };
    switch (call.kind) {
        case Kind::initwindow:
            return std::string("initwindow(") + arg(0) + ", " + arg(1) + ", \"" + call.title +
                   "\", " + arg(2) + ", " + arg(3) + ", " + (call.dbflag ? "true" : "false") +
                   ", " + (call.closeflag ? "true" : "false") + ")";
        case Kind::setcolor:
            return std::string("setcolor(") + color_name(call.args[0]) + ")";
        case Kind::getcolor:
            return "getcolor()";
        case Kind::getmaxx:
            return "getmaxx()";
        case Kind::getmaxy:
            return "getmaxy()";
        case Kind::line:
            return std::string("line(") + arg(0) + ", " + arg(1) + ", " + arg(2) + ", " + arg(3) +
                   ")";
        case Kind::getpixel:
            return std::string("getpixel(") + arg(0) + ", " + arg(1) + ")";
        case Kind::swapbuffers:
            return "swapbuffers()";
        case Kind::sleep:
            return std::string("Sleep(") + std::to_string(call.milliseconds) + ")";
    }
    // Reached only by a kind that is none of the enumerators. The switch has no default, which
    // lets a compiler warn when a new Kind lacks a case.
    return "?";
}

}  // namespace figure_double

using figure_double::Kind;

int initwindow(int width, int height, const char* title, int left, int top, bool dbflag,
               bool closeflag)
{
    auto& call = figure_double::record(Kind::initwindow);
    call.args[0] = width;
    call.args[1] = height;
    call.args[2] = left;
    call.args[3] = top;
    // A std::string must not be built from a null pointer, so a missing title is kept as visible
    // text.
    call.title = title != nullptr ? title : "(null)";
    call.dbflag = dbflag;
    call.closeflag = closeflag;
    auto& state = figure_double::state();
    state.width = width;
    state.height = height;
    // Opening a window starts again from white, whatever colour was current. The entry recorded
    // above still carries the earlier colour.
    state.color = WHITE;
    return 0;
}

void setcolor(int color)
{
    figure_double::record(Kind::setcolor).args[0] = color;
    // A number out of range is recorded but leaves the current colour alone, so after setcolor(4)
    // and setcolor(99) getcolor still gives 4.
    if (color >= BLACK && color <= WHITE) {
        figure_double::state().color = color;
    }
}

int getcolor()
{
    figure_double::record(Kind::getcolor);
    return figure_double::state().color;
}

int getmaxx()
{
    figure_double::record(Kind::getmaxx);
    return figure_double::state().width - 1;
}

int getmaxy()
{
    figure_double::record(Kind::getmaxy);
    return figure_double::state().height - 1;
}

void line(int x1, int y1, int x2, int y2)
{
    auto& call = figure_double::record(Kind::line);
    call.args[0] = x1;
    call.args[1] = y1;
    call.args[2] = x2;
    call.args[3] = y2;
}

int getpixel(int x, int y)
{
    auto& call = figure_double::record(Kind::getpixel);
    call.args[0] = x;
    call.args[1] = y;
    const auto& state = figure_double::state();
    // Nothing is ever drawn, so each point inside the window reads as black, even on a recorded
    // line. In a 640 x 480 window (639, 479) gives BLACK and (640, 0) gives -1.
    return x >= 0 && y >= 0 && x < state.width && y < state.height ? BLACK : -1;
}

void swapbuffers()
{
    figure_double::record(Kind::swapbuffers);
}

namespace {

// Only logs the duration and returns at once, so a run under this double takes no real time for
// its pauses.
void record_sleep(unsigned long milliseconds)
{
    figure_double::record(Kind::sleep).milliseconds = milliseconds;
}

}  // namespace

HEXSTAR_SLEEP_DOUBLE(record_sleep)
