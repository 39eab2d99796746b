// Outside text as the layer shows it: nothing in it reaches a terminal as a control, and it is
// cut to a readable length at a character's end, without needing memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "allocation_count.h"
#include "platform/shown_text.h"

namespace {

using bgi::platform::shown_text;
using bgi::platform::shown_text_limit;

// `what` only labels a failure. `text` is passed through c_str(), so a row cannot hold a NUL byte
// inside its text.
struct Case {
    const char* what;
    std::string text;
    std::string shown;
};

TEST(ShownText, MakesControlsAndMalformedBytesVisible)
{
    // Each byte that is not shown as it is becomes four plain characters: 0x07 comes out as a
    // backslash, x, 0 and 7. The CSI row splits its literals because a hex escape swallows every
    // hex digit after it, so \x9b31 would be read as one value. A backslash is not escaped, so the
    // last row's output looks just like an escaped ESC.
    const Case cases[] = {
        {"plain text", ":0", ":0"},
        {"empty", "", ""},
        {"an escape sequence", ":0\x1b]0;owned\x07", ":0\\x1b]0;owned\\x07"},
        {"a line break and a tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"a C1 control (CSI) as UTF-8",
         "a\xc2\x9b"
         "31m",
         "a\\xc2\\x9b31m"},
        {"UTF-8 kept", "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8c\x9f",
         "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8c\x9f"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a Latin-1 byte", "caf\xe9", "caf\\xe9"},
        {"a sequence cut short", "a\xe2\x80", "a\\xe2\\x80"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a backslash as is", "a\\x1b", "a\\x1b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_text(c.text.c_str()).text, c.shown) << c.what;
    }
    EXPECT_STREQ(shown_text(nullptr).text, "");
}

TEST(ShownText, CutsALongTextAtACharactersEndWithAnEllipsis)
{
    // The limit counts bytes of the shown text; the ellipsis, three bytes in UTF-8, comes on top
    // of it.
    const std::string fits(shown_text_limit, 'x');
    EXPECT_EQ(shown_text(fits.c_str()).text, fits) << "a text of the limit is whole";

    const std::string long_text(64 * 1024, 'x');
    EXPECT_EQ(shown_text(long_text.c_str()).text, fits + "\xe2\x80\xa6");

    // An escape that would cross the limit is left out whole, as is a character.
    const std::string before_escape = std::string(shown_text_limit - 2, 'x') + "\x1b" + "yy";
    // Two bytes are left and the escape needs four, so the cut falls before it. The "yy" behind it
    // is not pulled forward into the gap.
    EXPECT_EQ(shown_text(before_escape.c_str()).text,
              std::string(shown_text_limit - 2, 'x') + "\xe2\x80\xa6");
    // One byte is left for a character of two; keeping its first half would leave malformed UTF-8.
    const std::string before_character = std::string(shown_text_limit - 1, 'x') + "\xc3\xa9";
    EXPECT_EQ(shown_text(before_character.c_str()).text,
              std::string(shown_text_limit - 1, 'x') + "\xe2\x80\xa6");

    const std::string escapes(1000, '\x1b');
    // Copied into a string because the returned object is gone after this statement. The 1000
    // bytes would show as 4000, and the cut must fall between whole escapes.
    const std::string shown = shown_text(escapes.c_str()).text;
    EXPECT_LE(shown.size(), shown_text_limit + std::strlen("\xe2\x80\xa6"));
    EXPECT_TRUE(shown.ends_with("\\x1b\xe2\x80\xa6")) << shown;
}

TEST(ShownText, NeedsNoMemory)
{
    // Built before the counting starts, so its own allocation is not counted.
    const std::string long_text(4096, '\x1b');
    EXPECT_EQ(test_support::allocations_during([&] { (void)shown_text(long_text.c_str()); }), 0u);
}

}  // namespace
