// The README's table of every line the layer can print ("What it can say"), for tests that check
// a run's lines against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hexstar_test {

// One row: its message as written, with the placeholders "…" and NAME (any text of one character
// or more) and N (a number), and the exit status the run ends with.
struct MessageRow {
    std::string message;
    std::string meaning;  // as written, Markdown and all
    int status = 0;
};

// The table's rows, read from the README once.
const std::vector<MessageRow>& message_table();

// The exit status the table gives for `line`, a whole line as the layer wrote it to standard
// error (a trailing newline is ignored); nullopt when it is no row's. Where several rows fit, the
// one with the most literal text decides, so that a row of placeholders only fills in for lines
// no more particular row describes.
std::optional<int> message_table_status(std::string_view line);

// The row of `line`, as message_table_status chooses it; nullptr when none fits.
const MessageRow* message_table_row(std::string_view line);

}  // namespace hexstar_test
