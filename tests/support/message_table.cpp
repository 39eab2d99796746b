/*
 * Parses the README's Markdown table of messages and finds the row a printed line belongs to. Each
 * row's message is compiled into pieces of literal text and placeholders, and a line fits when the
 * pieces, in order, cover it from end to end. Rows and compiled forms are built on first use and
 * kept for the rest of the process. A table that cannot be parsed aborts the program, so a lookup
 * that finds nothing means that no row fits.
 */
#include "message_table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace hexstar_test {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// A row's message as pieces: literal text, any text (one character or more), or digits.
struct Piece {
    enum Kind { literal, any, number } kind;
    std::string text;
};

// Points into the vector message_table() keeps, which is not changed once read, so the pointer
// stays good. literal_size counts bytes of literal text and ranks rows that fit the same line.
struct CompiledRow {
    const MessageRow* row;
    std::vector<Piece> pieces;
    std::size_t literal_size = 0;
};

// Digits and the underscore count too, so the N of N2 stays literal text. The bytes of a non-ASCII
// character do not, so an N beside an ellipsis is still a placeholder.
bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `word` stands at `at` in `message` as a word of its own.
bool word_at(std::string_view message, std::size_t at, std::string_view word)
{
    return message.substr(at, word.size()) == word && (at == 0 || !is_letter(message[at - 1])) &&
           (at + word.size() == message.size() || !is_letter(message[at + word.size()]));
}

// For "line N: …" the result is literal "line ", number, literal ": ", any.
std::vector<Piece> compile(std::string_view message)
{
    std::vector<Piece> pieces;
    const auto add = [&](Piece::Kind kind, std::string_view text = {}) {
        if (kind == Piece::literal && !pieces.empty() && pieces.back().kind == Piece::literal) {
            pieces.back().text += text;
        } else {
            pieces.push_back({kind, std::string(text)});
        }
    };
    for (std::size_t at = 0; at < message.size();) {
        if (message.substr(at, ellipsis.size()) == ellipsis) {
            add(Piece::any);
            at += ellipsis.size();
        } else if (word_at(message, at, "NAME")) {
            add(Piece::any);
            at += 4;
        } else if (word_at(message, at, "N")) {
            add(Piece::number);
            at += 1;
        } else {
            add(Piece::literal, message.substr(at, 1));
            at += 1;
        }
    }
    return pieces;
}

// Whether `line` is what `pieces` describe: the positions each piece can end at, piece by piece,
// so that a long line costs its length times the pieces, whatever the placeholders.
bool matches(const std::vector<Piece>& pieces, std::string_view line)
{
    std::vector<char> reach(line.size() + 1, 0);
    reach[0] = 1;
    std::vector<char> next(line.size() + 1);
    for (const Piece& piece : pieces) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (piece.kind) {
            case Piece::literal:
                for (std::size_t at = 0; at <= line.size(); ++at) {
                    if (reach[at] && line.substr(at, piece.text.size()) == piece.text) {
                        next[at + piece.text.size()] = 1;
                        any = true;
                    }
                }
                break;
            case Piece::any:
                // The earliest reachable start covers the later ones, since every end after it is
                // marked. The loop stops short of the line's end because the piece needs at least
                // one byte.
                for (std::size_t at = 0; at < line.size(); ++at) {
                    if (reach[at]) {
                        std::fill(next.begin() + static_cast<std::ptrdiff_t>(at) + 1, next.end(),
                                  1);
                        any = true;
                        break;
                    }
                }
                break;
            case Piece::number:
                for (std::size_t at = 0; at < line.size(); ++at) {
                    if (!reach[at]) {
                        continue;
                    }
                    // Every length of the digit run is kept as a possible end; the pieces that
                    // follow decide which one fits.
                    for (std::size_t end = at;
                         end < line.size() && line[end] >= '0' && line[end] <= '9'; ++end) {
                        next[end + 1] = 1;
                        any = true;
                    }
                }
                break;
        }
        if (!any) {
            return false;
        }
        reach.swap(next);
    }
    return reach[line.size()] != 0;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A cell as the reader sees it: without the code quotes, with escaped bars and backslashes
// unescaped.
std::string unmark(std::string_view cell)
{
    std::string text;
    for (std::size_t at = 0; at < cell.size(); ++at) {
        if (cell[at] == '`') {
            continue;
        }
        // The character after a backslash is copied without being looked at, so an escaped
        // backquote is kept.
        if (cell[at] == '\\' && at + 1 < cell.size()) {
            ++at;
        }
        text += cell[at];
    }
    return text;
}

[[noreturn]] void unreadable(const char* why)
{
    std::fprintf(stderr, "the message table of %s cannot be read: %s\n", HEXSTAR_README_PATH, why);
    std::abort();
}

std::vector<MessageRow> read_table()
{
    std::ifstream readme(HEXSTAR_README_PATH);
    if (!readme) {
        unreadable("the file cannot be opened");
    }
    std::vector<MessageRow> rows;
    std::string line;
    bool in_section = false;
    bool in_table = false;
    while (std::getline(readme, line)) {
        // A heading of any level ends the section, so a later table is not read as part of this
        // one.
        if (line.starts_with("#")) {
            if (in_section) {
                break;
            }
            in_section = line == "### What it can say";
            continue;
        }
        if (!in_section) {
            continue;
        }
        if (!line.starts_with("|")) {
            if (in_table) {
                break;
            }
            continue;
        }
        in_table = true;
        if (line.starts_with("| message |") || line.starts_with("|---")) {
            continue;
        }
        // | message | meaning | status |: no message holds " | ", and the status is last.
        const std::string_view row(line);
        const std::size_t first = row.find(" | ", 1);
        // In "| a | b | 1 |" first is 3 and last is 7, which gives the cells a, b and 1. With a
        // single separator both are equal, so a cell is missing.
        const std::size_t last = row.rfind(" | ");
        if (first == std::string_view::npos || last == first || !row.ends_with("|")) {
            unreadable(("a row has not three cells: " + line).c_str());
        }
        const std::string status(trim(row.substr(last + 3, row.size() - 1 - (last + 3))));
        char* end = nullptr;
        const long value = std::strtol(status.c_str(), &end, 10);
        // The empty cell needs its own check, because strtol leaves end on the terminator there
        // too.
        if (status.empty() || *end != '\0') {
            unreadable(("a row's exit status is not a number: " + line).c_str());
        }
        rows.push_back({unmark(trim(row.substr(1, first - 1))),
                        std::string(trim(row.substr(first + 3, last - (first + 3)))),
                        static_cast<int>(value)});
    }
    if (rows.empty()) {
        unreadable("no table under \"### What it can say\"");
    }
    return rows;
}

const std::vector<CompiledRow>& compiled_table()
{
    static const std::vector<CompiledRow> compiled = [] {
        std::vector<CompiledRow> rows;
        for (const MessageRow& row : message_table()) {
            CompiledRow entry{&row, compile(row.message)};
            for (const Piece& piece : entry.pieces) {
                entry.literal_size += piece.text.size();
            }
            rows.push_back(std::move(entry));
        }
        return rows;
    }();
    return compiled;
}

}  // namespace

const std::vector<MessageRow>& message_table()
{
    static const std::vector<MessageRow> rows = read_table();
    return rows;
}

const MessageRow* message_table_row(std::string_view line)
{
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    const CompiledRow* best = nullptr;
    for (const CompiledRow& row : compiled_table()) {
        // The strict comparison keeps the earlier row on a tie, and testing the size first skips
        // matching rows that could not win.
        if ((best == nullptr || row.literal_size > best->literal_size) &&
            matches(row.pieces, line)) {
            best = &row;
        }
    }
    return best != nullptr ? best->row : nullptr;
}

std::optional<int> message_table_status(std::string_view line)
{
    const MessageRow* row = message_table_row(line);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->status;
}

}  // namespace hexstar_test
