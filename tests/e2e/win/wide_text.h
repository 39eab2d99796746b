// UTF-8 arguments as the wide text the Windows calls of the end-to-end programs take.
#pragma once

#include <string>

#include "platform/windows/windows_api.h"

namespace e2e::win {

inline std::wstring wide(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    }
    result.resize(result.size() - 1);
    return result;
}

}  // namespace e2e::win
