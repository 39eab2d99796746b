#include "platform/process.h"

#include <cstdio>

namespace bgi::platform {

// A Windows window system connection is no file descriptor: nothing can take a standard
// stream's place.
void keep_standard_streams_open() noexcept {}

// No library the layer loads on Windows writes on standard error.
bool redirect_library_output() noexcept
{
    return true;
}

// Handles are not counted against a small per-process limit as descriptors are.
bool descriptors_to_spare(int) noexcept
{
    return true;
}

bool write_error_line(const char* text) noexcept
{
    const bool whole = std::fputs(text, stderr) >= 0 && std::fputc('\n', stderr) != EOF;
    return std::fflush(stderr) == 0 && whole;
}

}  // namespace bgi::platform
