// The layer's own bitmap font: Latin-1 bytes to the right glyphs of Terminus, the right way up
// and round, and the replacement glyph exactly where the font has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "window/font/font.h"

namespace {

using bgi::backend::font_glyph;
using bgi::backend::font_has_glyph;
using bgi::backend::font_height;
using bgi::backend::font_width;

// The glyph as rows of '#' (ink) and '.', top first.
std::vector<std::string> picture(unsigned char c)
{
    const std::uint8_t* rows = font_glyph(c);
    std::vector<std::string> lines;
    for (int y = 0; y < font_height; ++y) {
        std::string line;
        for (int x = 0; x < font_width; ++x) {
            line += (rows[y] >> (7 - x)) & 1 ? '#' : '.';
        }
        lines.push_back(line);
    }
    return lines;
}

bool blank(unsigned char c)
{
    const std::uint8_t* rows = font_glyph(c);
    return std::all_of(rows, rows + font_height, [](std::uint8_t row) { return row == 0; });
}

bool same_rows(unsigned char a, unsigned char b)
{
    return std::equal(font_glyph(a), font_glyph(a) + font_height, font_glyph(b));
}

bool is_control(int c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Glyphs that are neither their own mirror image nor the same upside down: a glyph read the
// wrong way round differs, and so does another character's (the font keeps e acute where code page
// 437 has it, so a glyph taken by its place in the font instead of its code point differs too).
struct PictureCase {
    const char* name;
    unsigned char c;
    std::vector<std::string> rows;
};

class FontPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(FontPicture, IsTheCharactersGlyphTheRightWayRound)
{
    EXPECT_EQ(picture(GetParam().c), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Font, FontPicture,
    testing::Values(
        PictureCase{"CapitalF",
                    'F',
                    {"........", "........", "#######.", "##......", "##......", "##......",
                     "#####...", "##......", "##......", "##......", "##......", "##......",
                     "........", "........", "........", "........"}},
        PictureCase{"SmallEWithAcute",
                    0xe9,
                    {"........", "........", "...##...", "..##....", "........", ".#####..",
                     "##...##.", "##...##.", "#######.", "##......", "##......", ".#####..",
                     "........", "........", "........", "........"}},
        PictureCase{"SmallP",
                    'p',
                    {"........", "........", "........", "........", "........", "######..",
                     "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "######..",
                     "##......", "##......", "##......", "........"}}),
    [](const testing::TestParamInfo<PictureCase>& tested) { return tested.param.name; });

// 'A' stands in the letters' rows, clear of the line above and of the descenders, and is its own
// mirror image about the middle of its ink.
TEST(Font, CapitalAIsSymmetricBetweenTheLines)
{
    const std::vector<std::string> a = picture('A');
    EXPECT_EQ(a[0], "........");
    EXPECT_EQ(a[1], "........");
    for (int y = 12; y < font_height; ++y) {
        EXPECT_EQ(a[static_cast<std::size_t>(y)], "........") << "row " << y;
    }
    std::size_t left = font_width;
    std::size_t right = 0;
    for (const std::string& row : a) {
        if (row.find('#') != std::string::npos) {
            left = std::min(left, row.find('#'));
            right = std::max(right, row.rfind('#'));
        }
    }
    ASSERT_LT(left, right);
    for (const std::string& row : a) {
        const std::string ink = row.substr(left, right - left + 1);
        EXPECT_EQ(ink, std::string(ink.rbegin(), ink.rend()));
    }
}

// Every Latin-1 character has a glyph of its own: only the spaces are blank, and no two printable
// characters share one but those that look alike (the no-break space, the soft hyphen).
TEST(Font, EveryLatinOneCharacterHasAGlyphOfItsOwn)
{
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_control(c)) {
            continue;
        }
        EXPECT_TRUE(font_has_glyph(byte)) << "byte " << c;
        EXPECT_EQ(blank(byte), c == ' ' || c == 0xa0) << "byte " << c;
        for (int other = 0x20; other < c; ++other) {
            const auto other_byte = static_cast<unsigned char>(other);
            if (is_control(other) || (other == ' ' && c == 0xa0) || (other == '-' && c == 0xad)) {
                continue;
            }
            EXPECT_FALSE(same_rows(byte, other_byte)) << "bytes " << other << " and " << c;
        }
    }
}

// The C0 and C1 controls and DEL draw the replacement: one glyph, visible, that no character
// draws; font_has_glyph is false exactly there.
TEST(Font, ControlsGiveTheReplacementAndOnlyThey)
{
    const std::uint8_t* replacement = font_glyph(0);
    EXPECT_FALSE(blank(0));
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_EQ(font_has_glyph(byte), !is_control(c)) << "byte " << c;
        EXPECT_EQ(font_glyph(byte) == replacement, !font_has_glyph(byte)) << "byte " << c;
        if (font_has_glyph(byte)) {
            EXPECT_FALSE(same_rows(byte, 0)) << "byte " << c;
        }
    }
}

}  // namespace
