/*
 * Turns a Win32 error code into UTF-8 text: FormatMessageW allocates the wide message, which is
 * trimmed at its end and then converted by narrow.
 */
#include "platform/windows/system_error.h"

#include "platform/windows/windows_api.h"

namespace bgi::platform {

namespace {

std::string narrow(const wchar_t* text, int length)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr) !=
        bytes) {
        return {};
    }
    return utf8;
}

}  // namespace

std::string describe_system_error(unsigned long code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer in text, hence the cast; IGNORE_INSERTS
    // leaves placeholders such as %1 unexpanded, since no arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description;
    if (length > 0 && text != nullptr) {
        DWORD end = length;
        while (end > 0 &&
               (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' ')) {
            --end;
        }
        description = narrow(text, static_cast<int>(end));
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    // Also covers a message of nothing but blanks and a failed conversion: code 5 would then give
    // "Windows error 5."
    if (description.empty()) {
        description = "Windows error " + std::to_string(code) + ".";
    }
    return description;
}

}  // namespace bgi::platform
