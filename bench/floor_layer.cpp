// The calls the floor's recursion makes in place of the graphics layer. They live in a file of
// their own, as the layer does, so each stays an out-of-line call just like line() and setcolor().
#include "floor.h"

namespace floor_sink {

Totals& totals()
{
    static Totals instance;
    return instance;
}

namespace {

void consume(std::uint64_t value)
{
    Totals& sums = totals();
    sums.checksum = sums.checksum * 31 + value;
}

}  // namespace

}  // namespace floor_sink

int floor_initwindow(int, int, const char*, int, int, bool, bool)
{
    return 0;
}

void floor_setcolor(int color)
{
    ++floor_sink::totals().colours;
    floor_sink::consume(static_cast<std::uint32_t>(color));
}

int floor_getmaxx()
{
    return 799;
}

int floor_getmaxy()
{
    return 599;
}

void floor_line(int x1, int y1, int x2, int y2)
{
    ++floor_sink::totals().lines;
    floor_sink::consume(static_cast<std::uint32_t>(x1 ^ (y1 << 10) ^ (x2 << 20)) ^
                        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(y2)) << 32));
}

void floor_Sleep(unsigned long) {}
