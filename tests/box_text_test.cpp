// The "Error" box's words as both Linux drivers lay them out: a UTF-8 message as lines of a
// font's 8-bit characters that fit the box, here over a font of six pixels a character.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "window/box_text.h"

namespace {

// Every case sends its message through box_latin1 and then box_lines, both given the same width
// table, and one comparison of the resulting lines checks the two steps together. The table starts
// zeroed, so codes outside the two filled ranges keep width 0. With six pixels for each filled
// code, a case can state its box width as a character count times 6.
bgi::backend::BoxGlyphWidths fixed_font()
{
    bgi::backend::BoxGlyphWidths widths{};
    for (int c = 32; c < 127; ++c) {
        widths[static_cast<std::size_t>(c)] = 6;
    }
    for (int c = 160; c < 256; ++c) {
        widths[static_cast<std::size_t>(c)] = 6;
    }
    widths['?'] = 6;
    return widths;
}

struct LinesCase {
    const char* name;
    std::string message;
    // In pixels, and a line may fill it exactly: 7 * 6 = 42 holds the seven characters of "aaa
    // bbb".
    int max_width;
    // The ellipsis joins the last line allowed: with 2, a, b, c, d become "a" and "b...".
    std::size_t max_lines;
    // Latin-1 bytes, so the two-byte UTF-8 \xc3\xa9 is expected as the single byte \xe9.
    std::vector<std::string> lines;
};

class BoxLines : public testing::TestWithParam<LinesCase> {};

TEST_P(BoxLines, FitTheBoxAndKeepEveryWordThatFits)
{
    const LinesCase& c = GetParam();
    const auto widths = fixed_font();
    const std::string text = bgi::backend::box_latin1(c.message, widths);
    EXPECT_EQ(bgi::backend::box_lines(text, widths, c.max_width, c.max_lines), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    BoxText, BoxLines,
    testing::Values(
        LinesCase{
            "ShortMessageIsOneLine", "Cannot open display.", 360, 10, {"Cannot open display."}},
        LinesCase{"WrapsAtSpaces", "aaa bbb ccc ddd", 7 * 6, 10, {"aaa bbb", "ccc ddd"}},
        LinesCase{"BreaksAWordTooWideAlone", "abcdefghij", 4 * 6, 10, {"abcd", "efgh", "ij"}},
        LinesCase{"KeepsLineBreaks", "one\r\ntwo\nthree", 360, 10, {"one", "two", "three"}},
        LinesCase{"LatinOneKeptOtherCharactersMarked",
                  "caf\xc3\xa9 \xe2\x86\x92 \xff",
                  360,
                  10,
                  {"caf\xe9 ? ?"}},
        LinesCase{"TooManyLinesEndInAnEllipsis", "a\nb\nc\nd", 360, 2, {"a", "b..."}},
        LinesCase{"NoLineLongerThanOneTextRequest",
                  std::string(300, 'a'),
                  1000 * 6,
                  10,
                  {std::string(255, 'a'), std::string(45, 'a')}},
        LinesCase{"EmptyIsOneEmptyLine", "", 360, 10, {""}}),
    [](const testing::TestParamInfo<LinesCase>& tested) { return tested.param.name; });

}  // namespace
