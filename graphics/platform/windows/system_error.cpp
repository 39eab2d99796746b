#include "platform/windows/system_error.h"

#include <cstdio>
#include <iterator>

#include "platform/windows/windows_api.h"

namespace bgi::platform {

SystemWords describe_system_error(unsigned long code) noexcept
{
    SystemWords words;
    // FormatMessageW fails rather than cut a text short that does not fit: the buffers hold
    // any the system has, and the words take what fits of it.
    wchar_t text[512] = {};
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.')) {
        --length;
    }
    char utf8[3 * std::size(text) + 1] = {};  // at most three bytes for each UTF-16 unit
    int bytes = 0;
    if (length > 0) {
        bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8,
                                    static_cast<int>(sizeof utf8 - 1), nullptr, nullptr);
    }
    if (bytes <= 0) {
        std::snprintf(words.text, sizeof words.text, "Windows error %lu", code);
    } else {
        utf8[bytes] = '\0';
        std::snprintf(words.text, sizeof words.text, "%s", utf8);
    }
    return words;
}

SystemWords memory_words() noexcept
{
    return describe_system_error(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace bgi::platform
