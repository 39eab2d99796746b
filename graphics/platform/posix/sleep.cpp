// The hold's sleep on systems that have no Sleep of that name. (Windows has its own, which
// graphics.h declares as the system does.)
#include <cerrno>
#include <ctime>

#include "graphics.h"

void Sleep(unsigned long milliseconds)
{
    // nanosleep takes any unsigned long of milliseconds without overflow, and hands back what is
    // left when a signal cuts the sleep short.
    timespec left{static_cast<std::time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
