#include "platform/process.h"

namespace bgi::platform {

// A Windows window system connection is no file descriptor: nothing can take a standard
// stream's place.
void keep_standard_streams_open() noexcept {}

}  // namespace bgi::platform
