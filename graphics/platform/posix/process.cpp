#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace bgi::platform {

void keep_standard_streams_open() noexcept
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free descriptor: this one.
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);
                return;
            }
        }
    }
}

}  // namespace bgi::platform
