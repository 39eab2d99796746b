#include "platform/shown_text.h"

#include <cstring>

namespace bgi::platform {

namespace {

// The length of the well-formed UTF-8 character at `s` (one to four bytes, no overlong form, no
// surrogate, nothing beyond U+10FFFF), or 0 where the bytes there are none.
std::size_t utf8_length(const unsigned char* s) noexcept
{
    const unsigned char lead = s[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // A terminating NUL fails the continuation test, so nothing is read beyond it.
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = s[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) {
            return 0;
        }
    }
    return length;
}

bool is_control(const unsigned char* s, std::size_t length) noexcept
{
    return (length == 1 && (s[0] < 0x20 || s[0] == 0x7f)) ||
           (length == 2 && s[0] == 0xc2 && s[1] < 0xa0);
}

}  // namespace

ShownText shown_text(const char* text) noexcept
{
    ShownText shown;
    if (text == nullptr) {
        return shown;
    }
    static constexpr char hex[] = "0123456789abcdef";
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t used = 0;
    while (*s != '\0') {
        const std::size_t length = utf8_length(s);
        const bool escaped = length == 0 || is_control(s, length);
        // Each byte of a control character or a malformed sequence as \xNN; a character as is.
        const std::size_t taken = length == 0 ? 1 : length;
        const std::size_t needed = escaped ? 4 * taken : taken;
        if (used + needed > shown_text_limit) {
            std::memcpy(shown.text + used, "…", sizeof "…");
            return shown;
        }
        for (std::size_t i = 0; i < taken; ++i) {
            if (escaped) {
                shown.text[used++] = '\\';
                shown.text[used++] = 'x';
                shown.text[used++] = hex[s[i] >> 4];
                shown.text[used++] = hex[s[i] & 0xf];
            } else {
                shown.text[used++] = static_cast<char>(s[i]);
            }
        }
        s += taken;
    }
    shown.text[used] = '\0';
    return shown;
}

}  // namespace bgi::platform
