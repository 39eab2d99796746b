// The README's table read as the tests use it: a whole line the layer printed is a row's, its
// placeholders standing for the text a run fills in, and anything else is no row's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "message_table.h"

namespace {

using hexstar_test::message_table_row;
using hexstar_test::message_table_status;

struct Case {
    const char* what;
    std::string line;
    std::optional<int> status;
};

TEST(MessageTable, GivesTheStatusOfTheRowALineIs)
{
    const Case cases[] = {
        {"a row without placeholders",
         "Drawing operation was attempted when there was no current window.", 0},
        {"a trailing newline",
         "Drawing operation was attempted when there was no current window.\n", 0},
        {"a status of 1", "The connection to the display was lost.", 1},
        {"a number for N", "Cannot open display \":17\": no X server answers there.", 0},
        {"text for …", "The window system reported an error: BadWindow (invalid Window parameter).",
         1},
        {"a step before a limit",
         "The window's wake-up could not be made: the process has reached a limit (Too many open "
         "files).",
         0},
        {"a long filling",
         "The window system reported an error: " + std::string(64 * 1024, 'x') + ".", 1},
        {"the system's words alone", "Resource temporarily unavailable", std::nullopt},
        {"an empty line", "", std::nullopt},
        {"the start of a row", "Cannot open display \":1\"", std::nullopt},
        {"a row with more after it", "The connection to the display was lost. Again.",
         std::nullopt},
        {"a row with more before it", "Error: The connection to the display was lost.",
         std::nullopt},
        {"nothing for …", "The window system reported an error: ", std::nullopt},
        {"letters for N", "Cannot open display \":x\": no X server answers there.", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_table_status(c.line), c.status) << c.what << ": " << c.line;
    }
}

TEST(MessageTable, APlaceholderFillsInOnlyWhereNoParticularRowFits)
{
    const auto* particular = message_table_row(
        "Cannot connect to the Wayland compositor \"wayland-1\": XDG_RUNTIME_DIR is not set.");
    ASSERT_NE(particular, nullptr);
    EXPECT_EQ(particular->message,
              "Cannot connect to the Wayland compositor \"NAME\": XDG_RUNTIME_DIR is not set.");
    const auto* general = message_table_row(
        "Cannot connect to the Wayland compositor \"wayland-1\": No such file or directory.");
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->message, "Cannot connect to the Wayland compositor \"NAME\": \u2026");
}

}  // namespace
