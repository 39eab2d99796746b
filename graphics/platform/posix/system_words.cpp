#include "platform/system_words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace bgi::platform {

namespace {

// strerror_r comes in two kinds: the XSI one fills the buffer and returns 0, the GNU one returns
// the text, which may be a constant of its own rather than the buffer.
[[maybe_unused]] const char* strerror_text(int returned, const char* buffer) noexcept
{
    return returned == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char* strerror_text(const char* returned, const char*) noexcept
{
    return returned;
}

// strerror's text for `code`, as thread-safe as strerror_r; the C library's "Unknown error N"
// where it has none.
void describe(int code, char* out, std::size_t size) noexcept
{
    char buffer[sizeof SystemWords::text] = {};
    const char* text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text != nullptr && *text != '\0') {
        std::snprintf(out, size, "%s", text);
    } else {
        std::snprintf(out, size, "Unknown error %d", code);
    }
}

}  // namespace

bool is_limit(int code, Making making) noexcept
{
    return code == EMFILE || code == ENFILE || code == ENOMEM ||
           (code == EAGAIN && making == Making::thread);
}

SystemWords system_words(int code, Making making) noexcept
{
    return system_words(code, making, memory_limited());
}

SystemWords system_words(int code, Making making, bool memory_limited) noexcept
{
    SystemWords words;
    if (!is_limit(code, making)) {
        describe(code, words.text, sizeof words.text);
        return words;
    }
    char description[sizeof words.text] = {};
    describe(code, description, sizeof description);
    // Descriptors are counted per process (EMFILE) and across the system (ENFILE); memory and
    // threads run short against the process's own limit where it has one.
    const bool process = code == EMFILE || (code != ENFILE && memory_limited);
    std::snprintf(words.text, sizeof words.text, "the %s has reached a limit (%s)",
                  process ? "process" : "system", description);
    return words;
}

bool load_failed_for_memory(const char* error) noexcept
{
    // glibc's words where mmap or malloc failed while loading.
    return error != nullptr && (std::strstr(error, "failed to map segment") != nullptr ||
                                std::strstr(error, "annot allocate memory") != nullptr ||
                                std::strstr(error, "out of memory") != nullptr);
}

SystemWords memory_words() noexcept
{
    return system_words(ENOMEM);
}

}  // namespace bgi::platform
