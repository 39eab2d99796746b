// How a test double takes the place of the Sleep that main.cpp calls. Elsewhere the double simply
// defines Sleep. On Windows graphics.h declares the system's Sleep as kernel32 exports it, so the
// call goes through an import slot; the test build of main.cpp names that slot
// __imp_hexstar_sleep_double (hexstar_program in CMakeLists.txt), and the double fills it.
#pragma once

#if defined(_WIN32)
#define HEXSTAR_SLEEP_DOUBLE(function)                                                   \
    extern "C" {                                                                         \
    void(__stdcall * __imp_hexstar_sleep_double)(unsigned long milliseconds) = function; \
    }
#else
#define HEXSTAR_SLEEP_DOUBLE(function)     \
    void Sleep(unsigned long milliseconds) \
    {                                      \
        function(milliseconds);            \
    }
#endif
