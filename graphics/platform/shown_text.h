// Text from outside the program (an environment variable, a path, an X server's reason) as the
// layer shows it to the user: safe to write to a terminal and short enough to read.
#pragma once

#include <cstddef>

namespace bgi::platform {

// At most this many bytes of the text are kept; what is cut off is shown as "…".
inline constexpr std::size_t shown_text_limit = 120;

// A buffer of its own, so that showing text never needs memory.
struct ShownText {
    char text[shown_text_limit + sizeof "…"] = {};
};

// `text` (null: empty) with each control character (C0, DEL, and C1 as UTF-8 encodes it) and
// each byte that is not part of well-formed UTF-8 written as \xNN, so that nothing in it can
// steer a terminal, and cut after shown_text_limit bytes, at a character's end, with "…".
ShownText shown_text(const char* text) noexcept;

}  // namespace bgi::platform
