// The system's own description of a Win32 error code, as the user is shown it.
#pragma once

#include "platform/system_words.h"

namespace bgi::platform {

// FormatMessageW's text for `code` (a DWORD) in UTF-8, without the line break and the full stop
// it ends in, so that it can end a line of the layer's; "Windows error N" when the system has
// none. Needs no memory, as system_words does not.
SystemWords describe_system_error(unsigned long code) noexcept;

}  // namespace bgi::platform
