// The public drawing calls on the one window this process opens, over a double of the window
// seam. The window is opened once, before any test runs, as a program would open it.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "graphics.h"
#include "window_double.h"

namespace {

using test_support::window_double;

constexpr int width = 320;
constexpr int height = 200;

// What initwindow did, seen before any test draws.
struct Opening {
    int result = -2;
    int color = -1;
    int first_non_black = -1;  // index of the first pixel that is not BLACK, or -1
};

Opening& opening()
{
    static Opening seen;
    return seen;
}

class OpenWindow : public testing::Environment {
  public:
    void SetUp() override
    {
        Opening& seen = opening();
        seen.result = initwindow(width, height, "layer test", 12, 34, true, false);
        if (seen.result != 0) {
            return;
        }
        seen.color = getcolor();
        for (int i = 0; i < width * height && seen.first_non_black < 0; ++i) {
            if (getpixel(i % width, i / width) != BLACK) {
                seen.first_non_black = i;
            }
        }
    }
};

[[maybe_unused]] testing::Environment* const open_window =
    testing::AddGlobalTestEnvironment(new OpenWindow);

TEST(Initwindow, HandsEveryArgumentToTheWindowAndReturnsZero)
{
    ASSERT_EQ(opening().result, 0);
    const auto& fake = window_double();
    ASSERT_EQ(fake.opened.size(), 1u);
    const bgi::WindowOptions& options = fake.opened[0];
    EXPECT_EQ(options.width, width);
    EXPECT_EQ(options.height, height);
    EXPECT_EQ(options.title, "layer test");
    EXPECT_EQ(options.left, 12);
    EXPECT_EQ(options.top, 34);
    EXPECT_TRUE(options.double_buffered);
    EXPECT_FALSE(options.close_ends_process);
    ASSERT_NE(fake.surface, nullptr);
    EXPECT_EQ(fake.surface->width(), width);
    EXPECT_EQ(fake.surface->height(), height);
    EXPECT_TRUE(fake.errors_shown.empty());
}

TEST(Initwindow, NewSurfaceIsAllBlackWithWhiteCurrent)
{
    EXPECT_EQ(opening().color, WHITE);
    EXPECT_EQ(opening().first_non_black, -1) << "the first pixel that is not BLACK, row by row";
}

TEST(Initwindow, ASecondWindowIsRefusedAndTheFirstStays)
{
    auto& fake = window_double();
    const std::size_t errors = fake.errors_shown.size();
    setcolor(LIGHTRED);
    EXPECT_EQ(initwindow(100, 50), -1);
    EXPECT_EQ(fake.opened.size(), 1u) << "the window was asked to open again";
    ASSERT_EQ(fake.errors_shown.size(), errors + 1);
    EXPECT_FALSE(fake.errors_shown.back().empty());
    EXPECT_EQ(getmaxx(), width - 1);
    EXPECT_EQ(getmaxy(), height - 1);
    EXPECT_EQ(getcolor(), LIGHTRED);
}

TEST(Drawing, LargestCoordinatesAreTheSizeLessOne)
{
    EXPECT_EQ(getmaxx(), width - 1);
    EXPECT_EQ(getmaxy(), height - 1);
}

TEST(Drawing, SetcolorTakesTheSixteenColourNumbersOnly)
{
    for (int color = BLACK; color <= WHITE; ++color) {
        setcolor(color);
        EXPECT_EQ(getcolor(), color);
    }
    // Numbers that would land on a colour if cut to a byte, and the int limits.
    for (const int ignored : {-1, 16, 255, 256, 256 + LIGHTBLUE, -256 + YELLOW, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(ignored);
        setcolor(GREEN);
        setcolor(ignored);
        EXPECT_EQ(getcolor(), GREEN);
        line(5, 190, 5, 190);
        EXPECT_EQ(getpixel(5, 190), GREEN);
    }
}

TEST(Drawing, GetpixelOffTheSurfaceIsMinusOne)
{
    setcolor(MAGENTA);
    line(0, 0, 0, 0);
    line(width - 1, height - 1, width - 1, height - 1);
    EXPECT_EQ(getpixel(0, 0), MAGENTA);
    EXPECT_EQ(getpixel(width - 1, height - 1), MAGENTA);
    const struct {
        int x, y;
    } off[] = {{-1, 0},
               {0, -1},
               {width, 0},
               {0, height},
               {width, height - 1},
               {width - 1, height},
               {INT_MIN, 0},
               {0, INT_MIN},
               {INT_MAX, 0},
               {0, INT_MAX},
               {INT_MIN, INT_MAX}};
    for (const auto& p : off) {
        EXPECT_EQ(getpixel(p.x, p.y), -1) << p.x << ", " << p.y;
    }
}

TEST(Drawing, LineDrawsInTheColourCurrentWhenDrawn)
{
    // Two lines on rows of their own, a colour change between them.
    setcolor(YELLOW);
    line(10, 100, 16, 103);
    setcolor(CYAN);
    line(10, 110, 16, 110);
    int yellow = 0;
    for (int y = 99; y <= 104; ++y) {
        for (int x = 9; x <= 17; ++x) {
            const int color = getpixel(x, y);
            EXPECT_TRUE(color == BLACK || color == YELLOW) << x << ", " << y << ": " << color;
            yellow += color == YELLOW ? 1 : 0;
        }
    }
    EXPECT_EQ(getpixel(10, 100), YELLOW);
    EXPECT_EQ(getpixel(16, 103), YELLOW);
    EXPECT_EQ(yellow, 7) << "one pixel per column of a shallow line";
    for (int x = 9; x <= 17; ++x) {
        EXPECT_EQ(getpixel(x, 110), x >= 10 && x <= 16 ? CYAN : BLACK) << x;
    }
}

TEST(Drawing, LineOffTheSurfaceIsClipped)
{
    setcolor(LIGHTGREEN);
    line(INT_MIN, 150, INT_MAX, 150);
    for (int x = 0; x < width; ++x) {
        ASSERT_EQ(getpixel(x, 150), LIGHTGREEN) << x;
    }
    EXPECT_EQ(getpixel(0, 149), BLACK);
    EXPECT_EQ(getpixel(0, 151), BLACK);
    setcolor(RED);
    line(-50, -1, width + 50, -1);  // wholly off: changes nothing
    line(INT_MIN, INT_MIN, INT_MIN, INT_MAX);
    for (int x = 0; x < width; ++x) {
        ASSERT_NE(getpixel(x, 0), RED) << x;
    }
    for (int y = 0; y < height; ++y) {
        ASSERT_NE(getpixel(0, y), RED) << y;
    }
}

TEST(Drawing, SwapbuffersAsksTheWindowToShowTheDrawing)
{
    const int swaps = window_double().swaps;
    swapbuffers();
    EXPECT_EQ(window_double().swaps, swaps + 1);
    swapbuffers();
    EXPECT_EQ(window_double().swaps, swaps + 2);
}

// The window thread sleeps until the drawing thread wakes it: a wake that cannot be posted would
// leave everything drawn from then on unseen, so the run ends saying so.
TEST(DrawingDeathTest, AWakeThatCannotBePostedEndsTheRunWithTheReason)
{
    EXPECT_EXIT(
        {
            auto& fake = window_double();
            fake.boxes_can_show = false;
            fake.wakes_can_post = false;
            fake.wake->announce_sleep();
            line(1, 1, 2, 2);
            std::_Exit(4);
        },
        testing::ExitedWithCode(1),
        "^The window stopped receiving events: its thread could not be woken\\.\n$");
}

}  // namespace
