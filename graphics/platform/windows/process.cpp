#include "platform/process.h"

#include <cstdio>

namespace bgi::platform {

// A Windows window system connection is no file descriptor: nothing can take a standard
// stream's place.
void keep_standard_streams_open() noexcept {}

// The layer sets no memory limit of its own on Windows, and reads none.
bool memory_limited() noexcept
{
    return false;
}

bool write_error_line(const char* text) noexcept
{
    const bool whole = std::fputs(text, stderr) >= 0 && std::fputc('\n', stderr) != EOF;
    return std::fflush(stderr) == 0 && whole;
}

}  // namespace bgi::platform
