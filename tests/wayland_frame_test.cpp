// The frame the Wayland driver draws itself, without a compositor: where its parts lie, what it
// shows of a title, and how a window with its frame lies on a surface the compositor sized.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "window/font/font.h"
#include "window/wayland/wayland_frame.h"
#include "window/wayland/wayland_shm.h"

namespace bgi::backend {
namespace {

// Checks the frame's arithmetic and painting as plain function calls: a FrameStyle goes in, and
// insets, the part under a point, a converted title, a pixel or a whole geometry comes out. The
// layout cases share one window: an 800 x 600 picture with one pixel of border on every side and a
// 24-pixel bar on top, which makes 802 x 626. The geometry cases feed the insets computed from a
// style into the surface calculation, so a change to the border or bar height shows up in the
// inset, part, pixel and geometry tests together.
constexpr int picture_width = 800;
constexpr int picture_height = 600;

// A normal window's frame, with both bar and border. The other fields keep FrameStyle's defaults,
// and tests switch single fields from here.
FrameStyle window_style()
{
    FrameStyle style;
    style.title_bar = true;
    style.border = true;
    return style;
}

TEST(WaylandFrame, InsetsFollowTheStyle)
{
    FrameStyle none;
    const FrameInsets bare = frame_insets(none);
    EXPECT_EQ(bare.left + bare.top + bare.right + bare.bottom, 0);

    const FrameInsets framed = frame_insets(window_style());
    EXPECT_EQ(framed.left, frame_border);
    // The top inset stacks border and bar, 1 + 24 = 25, so the picture begins at row 25.
    EXPECT_EQ(framed.top, frame_border + frame_title_height);
    EXPECT_EQ(framed.right, frame_border);
    EXPECT_EQ(framed.bottom, frame_border);

    FrameStyle maximised = window_style();
    // Maximised drops the border but keeps the bar, so the top inset shrinks to the bar's height
    // alone.
    maximised.border = false;
    const FrameInsets bar_only = frame_insets(maximised);
    EXPECT_EQ(bar_only.left, 0);
    EXPECT_EQ(bar_only.top, frame_title_height);
    EXPECT_EQ(bar_only.bottom, 0);
}

// A point in window pixels, counted from the outer top left corner of the frame, and the part
// expected there. The minimise field says whether the frame has that button.
struct PartCase {
    const char* what;
    bool minimise;
    int x, y;
    FramePart part;
};

class FramePartAt : public testing::TestWithParam<PartCase> {};

// An 802 x 626 window: the picture and its frame.
TEST_P(FramePartAt, NamesWhatThePointLiesOn)
{
    FrameStyle style = window_style();
    // Without the button its columns belong to the title: x = 760 is minimise in one style and
    // title in the other.
    style.minimise = GetParam().minimise;
    EXPECT_EQ(frame_part_at(style, 802, 626, GetParam().x, GetParam().y), GetParam().part);
}

// The columns count back from the right edge: 801 is the border, close takes 777 to 800 and
// minimise 753 to 776, 24 each. The bar's rows run from 1 to 24. The cases sit on both sides of
// these edges, where an error of one pixel would show.
INSTANTIATE_TEST_SUITE_P(
    Layout, FramePartAt,
    testing::Values(PartCase{"top border", true, 400, 0, FramePart::none},
                    PartCase{"left border", true, 0, 10, FramePart::none},
                    PartCase{"title's first pixel", true, 1, 1, FramePart::title},
                    PartCase{"title's last row", true, 400, 24, FramePart::title},
                    PartCase{"picture's first row", true, 400, 25, FramePart::none},
                    PartCase{"just left of minimise", true, 752, 10, FramePart::title},
                    PartCase{"minimise's first column", true, 753, 10, FramePart::minimise},
                    PartCase{"minimise's last column", true, 776, 24, FramePart::minimise},
                    PartCase{"close's first column", true, 777, 1, FramePart::close},
                    PartCase{"close's last column", true, 800, 12, FramePart::close},
                    PartCase{"right border", true, 801, 12, FramePart::none},
                    PartCase{"no minimise: title there", false, 760, 10, FramePart::title},
                    PartCase{"no minimise: close", false, 790, 10, FramePart::close}),
    [](const testing::TestParamInfo<PartCase>& tried) {
        // gtest accepts only letters, digits and underscores in a case name, and the names must
        // differ within the suite. "title's first pixel" becomes "title_s_first_pixel". The cast
        // is needed because isalnum is undefined for a negative char.
        std::string name;
        for (const char* c = tried.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(WaylandFrame, NoTitleBarHasNoParts)
{
    // With a title bar this point would fall among the buttons at the right end, so the answer
    // none comes from the style and not from the position.
    EXPECT_EQ(frame_part_at(FrameStyle{}, 800, 600, 790, 5), FramePart::none);
}

TEST(WaylandFrameTitle, KeepsLatinOneAndReplacesTheRest)
{
    constexpr char replacement = 0x7f;
    EXPECT_EQ(frame_title("Windows BGI"), "Windows BGI");
    // Two UTF-8 bytes become one Latin-1 byte: the low bits of c3 and a9 give 0xc0 + 0x29 = 0xe9.
    EXPECT_EQ(frame_title("caf\xc3\xa9"), "caf\xe9");  // U+00E9
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. Three bytes of one character give a single replacement.
    EXPECT_EQ(frame_title("a\xe2\x82\xac"
                          "b"),
              std::string("a") + replacement + "b");  // U+20AC
    EXPECT_EQ(frame_title("a\xff"
                          "b"),
              std::string("a") + replacement + "b");                  // malformed
    EXPECT_EQ(frame_title("a\xc3"), std::string("a") + replacement);  // cut short
    // Tab and newline turn into spaces, unlike other control characters such as 0x01 below, which
    // is replaced.
    EXPECT_EQ(frame_title("a\tb\nc"), "a b c");
    EXPECT_EQ(frame_title("\x01"), std::string(1, replacement));
    // The replacement must be a code the font has no glyph for, or it would look like an ordinary
    // character.
    EXPECT_FALSE(font_has_glyph(static_cast<unsigned char>(replacement)));
}

// Where the title's glyphs land: the first glyph's ink at the title's place, and none past a
// clipped title's last "...".
TEST(WaylandFramePixels, DrawsTheTitleWhereItBelongsAndClipsALongOne)
{
    // The value handed in comes back for pixels the frame does not paint. The bar's colour has to
    // differ from it, or the comparisons below could not tell the two apart.
    constexpr std::uint32_t outside = 0xff000000u;
    FrameLook look;
    look.style = window_style();
    look.width = 802;
    look.height = 626;
    look.title = "I";
    // A spot in the bar to the left of the title, so it gives the plain background that the loops
    // compare with.
    const std::uint32_t bar = frame_pixel(look, 4, 12, outside);
    EXPECT_NE(bar, outside);
    EXPECT_EQ(frame_pixel(look, 0, 0, outside), bar);          // the border is the bar's colour
    EXPECT_EQ(frame_pixel(look, 400, 300, outside), outside);  // the content
    int ink = 0;
    // Every pixel of the bar's 24 rows that is not background must lie in the one glyph's box or
    // in the buttons' columns 753 to 800. The border columns 0 and 801 are included, as they have
    // the bar's colour.
    for (int y = 1; y < 25; ++y) {
        for (int x = 0; x < 802; ++x) {
            if (frame_pixel(look, x, y, outside) != bar) {
                ink += 1;
                const bool in_title = x >= frame_title_left && x < frame_title_left + font_width &&
                                      y >= 5 && y < 5 + font_height;
                const bool in_buttons = x >= 753 && x <= 800;
                EXPECT_TRUE(in_title || in_buttons) << x << ", " << y;
            }
        }
    }
    // Without this the loop would also pass on a bar where nothing was drawn.
    EXPECT_GT(ink, 0);

    // A title too long for the bar ends in "..." before the buttons and leaves them clear.
    const std::string long_title(200, 'W');
    look.title = long_title;
    for (int y = 1; y < 25; ++y) {
        // The strip checked ends at column 752, just before minimise, and is as wide as the
        // title's left margin, so a clipped title keeps the same distance on both sides.
        for (int x = 753 - frame_title_left; x < 753; ++x) {
            EXPECT_EQ(frame_pixel(look, x, y, outside), bar) << x << ", " << y;
        }
    }
}

TEST(WaylandFramePixels, InactiveLooksDifferentAndNoTitleBarIsAllOutside)
{
    constexpr std::uint32_t outside = 0xff000000u;
    FrameLook look;
    look.style = window_style();
    look.width = 802;
    look.height = 626;
    const std::uint32_t active = frame_pixel(look, 4, 12, outside);
    // Only this flag changes between the two samples, so a difference in colour can come from
    // nothing else.
    look.style.active = false;
    EXPECT_NE(frame_pixel(look, 4, 12, outside), active);
    // The border flag is still set here, yet the corner pixel is outside too: without a title bar
    // no border is painted either.
    look.style.title_bar = false;
    EXPECT_EQ(frame_pixel(look, 0, 0, outside), outside);
    EXPECT_EQ(frame_pixel(look, 4, 12, outside), outside);
}

// The scale is in 120ths, so 120 is 1 and 180 is 1.5. Surface size and picture position are in
// unscaled units; the buffer is the surface times the scale, for example 802 * 180 / 120 = 1203.
struct GeometryCase {
    const char* what;
    FrameStyle style;
    int width, height;  // what the compositor asked for (0: the window's own)
    int scale120;
    int surface_width, surface_height, picture_x, picture_y, buffer_width, buffer_height;
};

class FramedGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(FramedGeometry, PlacesThePictureInsideItsFrame)
{
    const GeometryCase& c = GetParam();
    // The insets come from the function under test above and not from the table, so the case
    // checks that the two calculations fit together.
    const FrameInsets insets = frame_insets(c.style);
    const WaylandGeometry geometry = wayland_geometry(
        picture_width, picture_height, {insets.left, insets.top, insets.right, insets.bottom},
        c.width, c.height, c.scale120);
    EXPECT_EQ(geometry.width, c.surface_width);
    EXPECT_EQ(geometry.height, c.surface_height);
    EXPECT_EQ(geometry.picture_x, c.picture_x);
    EXPECT_EQ(geometry.picture_y, c.picture_y);
    EXPECT_EQ(geometry.buffer_width, c.buffer_width);
    EXPECT_EQ(geometry.buffer_height, c.buffer_height);
}

// The bar without the border. The fullscreen case uses a default FrameStyle instead, which has
// neither.
FrameStyle maximised_style()
{
    FrameStyle style = window_style();
    style.border = false;
    return style;
}

// Centring splits the space left over: maximised, x is (1024 - 800) / 2 = 112 and y is 24 + (768 -
// 24 - 600) / 2 = 96; fullscreen has no bar, so y is (768 - 600) / 2 = 84.
INSTANTIATE_TEST_SUITE_P(
    States, FramedGeometry,
    testing::Values(
        GeometryCase{"own frame", window_style(), 0, 0, 120, 802, 626, 1, 25, 802, 626},
        GeometryCase{"own frame at 2", window_style(), 0, 0, 240, 802, 626, 1, 25, 1604, 1252},
        GeometryCase{"own frame at 1_5", window_style(), 0, 0, 180, 802, 626, 1, 25, 1203, 939},
        GeometryCase{"compositor's frame", FrameStyle{}, 0, 0, 120, 800, 600, 0, 0, 800, 600},
        // Maximised: the bar across the top, the picture centred in what is left below it.
        GeometryCase{"maximised", maximised_style(), 1024, 768, 120, 1024, 768, 112, 96, 1024, 768},
        GeometryCase{"fullscreen", FrameStyle{}, 1024, 768, 120, 1024, 768, 112, 84, 1024, 768},
        // Smaller than the window: the window keeps its size.
        GeometryCase{"asked smaller", window_style(), 640, 480, 120, 802, 626, 1, 25, 802, 626}),
    [](const testing::TestParamInfo<GeometryCase>& tried) {
        std::string name;
        for (const char* c = tried.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

}  // namespace
}  // namespace bgi::backend
