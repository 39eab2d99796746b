// The hold's sleep where the system has none of that name; on Windows graphics.h declares the
// system's own Sleep and this file adds nothing.
#include <cerrno>
#include <ctime>

#include "graphics.h"

#ifndef _WIN32
void Sleep(unsigned long milliseconds)
{
    // nanosleep takes any unsigned long of milliseconds without overflow, and hands back what is
    // left when a signal cuts the sleep short.
    timespec left{static_cast<std::time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
#endif
