#include "window/box_text.h"

#include <algorithm>
#include <utility>

namespace bgi::backend {

namespace {

// X11's ImageText8 carries the length of its string in one byte; a line as long is wider than
// any box on Wayland too.
constexpr std::size_t max_line_bytes = 255;

constexpr std::string_view ellipsis = "...";

bool is_continuation(unsigned char byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}

bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\n';
}

bool fits(std::string_view line, const BoxGlyphWidths& widths, int max_width) noexcept
{
    return line.size() <= max_line_bytes && box_text_width(line, widths) <= max_width;
}

// The longest start of `word` that fits a line of its own; at least one character, so that a
// line narrower than any glyph still moves on.
std::size_t fitting_prefix(std::string_view word, const BoxGlyphWidths& widths,
                           int max_width) noexcept
{
    std::size_t length = 1;
    while (length < word.size() && fits(word.substr(0, length + 1), widths, max_width)) {
        ++length;
    }
    return length;
}

// Greedy filling of one paragraph (no line breaks in it) into `lines`; runs of spaces between
// words become one space. Stops once `lines` holds more than `max_lines`: the rest is left out.
void wrap_paragraph(std::string_view paragraph, const BoxGlyphWidths& widths, int max_width,
                    std::size_t max_lines, std::vector<std::string>& lines)
{
    const std::size_t lines_before = lines.size();
    std::string line;
    std::size_t at = 0;
    while (at < paragraph.size() && lines.size() <= max_lines) {
        if (paragraph[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
        std::string_view word = paragraph.substr(at, end - at);
        at = end;
        while (!fits(word, widths, max_width) && lines.size() <= max_lines) {
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
            const std::size_t head = fitting_prefix(word, widths, max_width);
            lines.emplace_back(word.substr(0, head));
            word.remove_prefix(head);
        }
        if (word.empty()) {
            continue;
        }
        if (line.empty()) {
            line = word;
        } else if (fits(line + ' ' + std::string(word), widths, max_width)) {
            line += ' ';
            line += word;
        } else {
            lines.push_back(std::move(line));
            line = word;
        }
    }
    // An empty paragraph is an empty line; a word broken to its end leaves none behind it.
    if (!line.empty() || lines.size() == lines_before) {
        lines.push_back(std::move(line));
    }
}

}  // namespace

int box_text_width(std::string_view text, const BoxGlyphWidths& widths) noexcept
{
    int width = 0;
    for (const char c : text) {
        width += widths[static_cast<unsigned char>(c)];
    }
    return width;
}

std::string box_latin1(std::string_view message, const BoxGlyphWidths& widths)
{
    std::string text;
    text.reserve(message.size());
    const auto drawable = [&](unsigned char c) {
        return widths[c] > 0 ? static_cast<char>(c) : '?';
    };
    std::size_t at = 0;
    while (at < message.size()) {
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\r') {
            text += '\n';
            at += at + 1 < message.size() && message[at + 1] == '\n' ? 2 : 1;
        } else if (byte == '\n') {
            text += '\n';
            ++at;
        } else if (byte == '\t') {
            text += ' ';
            ++at;
        } else if (byte < 0x20 || byte == 0x7f) {
            text += '?';
            ++at;
        } else if (byte < 0x80) {
            text += drawable(byte);
            ++at;
        } else if ((byte == 0xc2 || byte == 0xc3) && at + 1 < message.size() &&
                   is_continuation(static_cast<unsigned char>(message[at + 1]))) {
            // The only sequences within Latin-1; below U+00A0 lie C1 controls.
            const auto next = static_cast<unsigned char>(message[at + 1]);
            const auto code = static_cast<unsigned char>(((byte & 0x1f) << 6) | (next & 0x3f));
            text += code >= 0xa0 ? drawable(code) : '?';
            at += 2;
        } else {
            // Any other character, or a malformed sequence: one '?' for the lead byte and the
            // continuation bytes that follow it.
            text += '?';
            ++at;
            for (int i = 0; i < 3 && at < message.size() &&
                            is_continuation(static_cast<unsigned char>(message[at]));
                 ++i) {
                ++at;
            }
        }
    }
    const std::size_t first = text.find_first_not_of(" \n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \n") + 1 - first);
}

std::vector<std::string> box_lines(std::string_view text, const BoxGlyphWidths& widths,
                                   int max_width, std::size_t max_lines)
{
    max_lines = std::max<std::size_t>(max_lines, 1);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        wrap_paragraph(text.substr(at, end - at), widths, max_width, max_lines, lines);
        if (end == text.size() || lines.size() > max_lines) {
            break;
        }
        at = end + 1;
    }
    if (lines.size() > max_lines) {
        lines.resize(max_lines);
        std::string& last = lines.back();
        while (!last.empty() &&
               (!fits(last + std::string(ellipsis), widths, max_width) || is_blank(last.back()))) {
            last.pop_back();
        }
        last += ellipsis;
    }
    return lines;
}

}  // namespace bgi::backend
