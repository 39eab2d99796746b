#include "platform/system_words.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/process.h"

namespace bgi::platform {

bool is_limit(int code, Making making) noexcept
{
    return code == EMFILE || code == ENFILE || code == ENOMEM ||
           (code == EAGAIN && making == Making::thread);
}

std::string system_words(int code, Making making)
{
    return system_words(code, making, memory_limited());
}

std::string system_words(int code, Making making, bool memory_limited)
{
    std::string words = std::system_category().message(code);
    if (!is_limit(code, making)) {
        return words;
    }
    // Descriptors are counted per process (EMFILE) and across the system (ENFILE); memory and
    // threads run short against the process's own limit where it has one.
    const bool process = code == EMFILE || (code != ENFILE && memory_limited);
    return (process ? "the process has reached a limit (" : "the system has reached a limit (") +
           words + ")";
}

}  // namespace bgi::platform
