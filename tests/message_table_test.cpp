// The README's table read as the tests use it: a whole line the layer printed is a row's, its
// placeholders standing for the text a run fills in, and anything else is no row's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "message_table.h"
#include "platform/messages.h"

namespace {

using hexstar_test::message_table_row;
using hexstar_test::message_table_status;

// An empty status means the line is no row's. That differs from 0, which is the status a matching
// row gives.
struct Case {
    const char* what;
    std::string line;
    std::optional<int> status;
};

TEST(MessageTable, GivesTheStatusOfTheRowALineIs)
{
    // The refused lines probe the edges of a match: a row cut short, text before or after it, a
    // placeholder with nothing to stand for, and letters where N needs digits. One trailing
    // newline is accepted. The long filling puts 65,536 characters in a single placeholder.
    const Case cases[] = {
        {"a row without placeholders",
         "Drawing operation was attempted when there was no current window.", 0},
        {"a trailing newline",
         "Drawing operation was attempted when there was no current window.\n", 0},
        {"a status of 1", "The connection to the display was lost.", 1},
        {"numbers for N", "Cannot open a window of 0 x 600 pixels: each side must be 1 to 16384.",
         0},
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
        {"letters for N", "Cannot open a window of x x 600 pixels: each side must be 1 to 16384.",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_table_status(c.line), c.status) << c.what << ": " << c.line;
    }
}

// Both lines fit the row that ends in a free-text placeholder, since "XDG_RUNTIME_DIR is not set"
// could be its filling. The row that spells those words out has to win, and the general row is
// left for other reasons.
TEST(MessageTable, APlaceholderFillsInOnlyWhereNoParticularRowFits)
{
    const auto* particular = message_table_row(
        "Cannot connect to the Wayland compositor \"wayland-1\": XDG_RUNTIME_DIR is not set.");
    // Fatal, unlike the EXPECT checks, because the next check dereferences the pointer.
    ASSERT_NE(particular, nullptr);
    EXPECT_EQ(particular->message,
              "Cannot connect to the Wayland compositor \"NAME\": XDG_RUNTIME_DIR is not set.");
    const auto* general = message_table_row(
        "Cannot connect to the Wayland compositor \"wayland-1\": No such file or directory.");
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->message, "Cannot connect to the Wayland compositor \"NAME\": \u2026.");
}

}  // namespace

namespace {

// A format as its row shows it: "%s" in quotes as NAME, any other text as "…" (one for a run of
// them), a number as N.
std::string row_message(std::string_view format)
{
    std::string row;
    // The header has no step: each branch moves past exactly what it consumed, one character for
    // ordinary text and the whole conversion otherwise.
    for (std::size_t at = 0; at < format.size();) {
        if (format.substr(at, 4) == "\"%s\"") {
            row += "\"NAME\"";
            at += 4;
        } else if (format.substr(at, 2) == "%s") {
            // Only what the row ends with so far is looked at, so "%s%s" gives one ellipsis, while
            // "%s: %s" gives two because the colon and space come between.
            if (!row.ends_with("\u2026")) {
                row += "\u2026";
            }
            at += 2;
        } else if (format.substr(at, 2) == "%%") {
            // This case has to come before the one for a lone percent sign, which would take "%%"
            // for the start of a number.
            row += '%';
            at += 2;
        } else if (format[at] == '%') {
            // Skips length modifiers by going straight to the conversion letter: in "%llu" the
            // search stops at the u, and scanning resumes after it. A number's conversion must
            // therefore end in d, i or u.
            const std::size_t end = format.find_first_of("diu", at);
            row += 'N';
            at = end + 1;
        } else {
            row += format[at++];
        }
    }
    return row;
}

struct ListedRow {
    const char* name;
    int status;
    const char* format;
    const char* meaning;
};

// The list is expanded with a macro that turns each entry into an initialiser, so the array keeps
// the list's order. The entry's identifier becomes a string, used to name the row in a failure.
constexpr ListedRow listed[] = {
#define BGI_MESSAGE_ROW(name, status, format, meaning) {#name, status, format, meaning},
    BGI_MESSAGES(BGI_MESSAGE_ROW)
#undef BGI_MESSAGE_ROW
};

TEST(MessageTable, IsTheLayersListOfMessagesRowForRow)
{
    // The whole table as the README should hold it, built up front so that a failure can print it
    // ready to paste.
    std::ostringstream generated;
    for (const ListedRow& row : listed) {
        generated << "| " << row_message(row.format) << " | " << row.meaning << " | " << row.status
                  << " |\n";
    }
    const auto& table = hexstar_test::message_table();
    // A difference in size also keeps the loop below from running, so neither table is indexed
    // past its end. In the loop, the first row that differs ends the comparison.
    bool same = table.size() == std::size(listed);
    EXPECT_TRUE(same) << "the README's table has " << table.size() << " rows, the list "
                      << std::size(listed);
    for (std::size_t i = 0; same && i < table.size(); ++i) {
        same = table[i].message == row_message(listed[i].format) &&
               table[i].meaning == listed[i].meaning && table[i].status == listed[i].status;
        EXPECT_TRUE(same) << "the README's row " << i + 1 << " differs from " << listed[i].name;
    }
    EXPECT_TRUE(same) << "the README's table \"What it can say\" should read:\n" << generated.str();
}

TEST(MessageTable, ShowsAFormatsPlaceholdersAsItsRowDoes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open display \"%s\": %s.", "Cannot open display \"NAME\": \u2026."},
        {"it does not offer %s%s%s%s%s.", "it does not offer \u2026."},
        {"depth %d in %d bits", "depth N in N bits"},
        {"take %llu bytes, %u more", "take N bytes, N more"},
    };
    for (const auto& [format, row] : cases) {
        EXPECT_EQ(row_message(format), row) << format;
    }
}

}  // namespace

namespace {

// A line the layer shows is one of the list's formats, never a literal of its own at the call: a
// Failure set, an error reported, a reason given, from a literal other than "%s" (which passes on
// words composed elsewhere) is one the README's table may not have.
std::vector<std::string> literal_messages(const std::string& path)
{
    std::ifstream file(path);
    std::string code;
    // Comments are left out whole lines at a time, kept as empty lines for the numbers.
    for (std::string line; std::getline(file, line);) {
        // Only a line whose first non-space characters are "//" is dropped; a comment that follows
        // code stays. The npos test comes first because compare throws when its start is past the
        // end of the string.
        const std::size_t first = line.find_first_not_of(' ');
        code += (first != std::string::npos && line.compare(first, 2, "//") == 0) ? "" : line;
        code += '\n';
    }
    std::vector<std::string> found;
    for (const std::string_view call :
         {".set(", "report_error(", "write_error_line(", "lost =", "*why ="}) {
        for (std::size_t at = code.find(call); at != std::string::npos;
             at = code.find(call, at + 1)) {
            // Newlines are skipped as well as spaces, so a literal wrapped onto the line after the
            // call is still found.
            const std::size_t argument = code.find_first_not_of(" \n", at + call.size());
            // An argument that does not begin with a quote, such as a named format, passes.
            if (argument == std::string::npos || code[argument] != '"' ||
                code.compare(argument, 4, "\"%s\"") == 0) {
                continue;
            }
            const auto line = std::count(code.begin(), code.begin() + static_cast<long>(at), '\n');
            found.push_back(path + ":" + std::to_string(line + 1) + ": " +
                            code.substr(argument, code.find('\n', argument) - argument));
        }
    }
    return found;
}

TEST(MessageTable, TheLayerShowsNoWordsOutsideTheList)
{
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(HEXSTAR_SOURCE_DIR "/graphics")) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && (path.ends_with(".cpp") || path.ends_with(".h"))) {
            for (const std::string& found : literal_messages(path)) {
                // Does not stop the test, so one run lists every such literal.
                ADD_FAILURE() << "words not from platform/messages.h: " << found;
            }
        }
    }
}

}  // namespace

namespace {

// The web page's own lines, which its script shows where the program cannot start: the README's
// two-column table of them, and the string constants of the script's block that lists them.
std::vector<std::string> readme_page_lines()
{
    std::ifstream readme(HEXSTAR_SOURCE_DIR "/README.md");
    std::vector<std::string> lines;
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| message | meaning |") {
            in_table = true;
        } else if (in_table && line.starts_with("| ")) {
            // The cell runs from after the leading bar and space to the first " | ": "| Hello. |
            // Why |" gives "Hello.". A separator like "|---|---|" lacks the space, so it is
            // neither taken nor ends the table.
            lines.push_back(line.substr(2, line.find(" | ") - 2));
        } else if (in_table && !line.starts_with("|")) {
            break;
        }
    }
    return lines;
}

std::vector<std::string> script_page_lines()
{
    std::ifstream script(HEXSTAR_SOURCE_DIR "/web/hexstar-page.js");
    std::vector<std::string> lines;
    bool in_block = false;
    for (std::string line; std::getline(script, line);) {
        if (line.find("// What the page itself can say") != std::string::npos) {
            in_block = true;
        } else if (in_block && line.empty()) {
            // The first empty line ends the block, so the constants have to follow the marker
            // comment without a gap.
            break;
        } else if (in_block && line.find("const ") != std::string::npos) {
            const std::size_t open = line.find(" = \"");
            if (open != std::string::npos && line.ends_with("\";")) {
                // The opening pattern is four characters and the closing quote and semicolon two:
                // in 'const a = "Hi";' the pattern is at 7 and the length is 15, leaving 2
                // characters from 11. Escapes are kept as written.
                lines.push_back(line.substr(open + 4, line.size() - (open + 4) - 2));
            } else {
                ADD_FAILURE() << "not one string on one line: " << line;
            }
        }
    }
    return lines;
}

TEST(MessageTable, TheWebPagesOwnLinesAreTheReadmesTableOfThem)
{
    const std::vector<std::string> readme = readme_page_lines();
    const std::vector<std::string> script = script_page_lines();
    // Without this check, two empty lists would compare equal and the test would pass having read
    // nothing.
    EXPECT_FALSE(script.empty()) << "no lines found in web/hexstar-page.js";
    EXPECT_EQ(readme, script) << "the README's table of the page's own lines and "
                                 "web/hexstar-page.js differ";
}

}  // namespace
