// What the user is told of a failure, composed where it is met and carried up unchanged. It is a
// fixed buffer, so that a failing step never needs memory to say why it failed: a step reads
// `return failure.set("...: %s.", why);`.
#pragma once

#include <cstdarg>
#include <cstdio>

// mingw's printf is the C runtime's unless told otherwise; the layer's formats are ISO C's.
#if defined(__MINGW32__)
#define BGI_PRINTF_FORMAT(format_index, first_argument) \
    [[gnu::format(gnu_printf, format_index, first_argument)]]
#elif defined(__GNUC__)
#define BGI_PRINTF_FORMAT(format_index, first_argument) \
    [[gnu::format(printf, format_index, first_argument)]]
#else
#define BGI_PRINTF_FORMAT(format_index, first_argument)
#endif

namespace bgi::platform {

class Failure {
  public:
    // Replaces the text with `format` as printf fills it in; always false.
    BGI_PRINTF_FORMAT(2, 3) bool set(const char* format, ...) noexcept
    {
        std::va_list arguments;
        va_start(arguments, format);
        if (std::vsnprintf(text_, sizeof text_, format, arguments) < 0) {
            text_[0] = '\0';
        }
        va_end(arguments);
        return false;
    }

    const char* text() const noexcept { return text_; }
    bool empty() const noexcept { return text_[0] == '\0'; }

  private:
    // Long enough for every line the layer writes, a display or compositor name and the
    // system's words included; vsnprintf cuts a longer one short, still terminated.
    char text_[512] = {};
};

}  // namespace bgi::platform
