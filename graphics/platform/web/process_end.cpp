// _Exit in the browser build: the end of the whole program, from whichever thread calls it, as
// everywhere else. emscripten 3.1.6 ends the program so itself; later versions end only the
// calling thread, which would leave the page's program running on with its status unsaid (a
// close request, a window that could not open). The layer and its tests end the process with
// _Exit where no destructor may run, so the C library's own is replaced here: every program of
// the build links this ahead of it (CMakeLists.txt).
#include <emscripten/threading.h>

#include <cmath>

extern "C" {

// process_end.js: on the main thread, ends every thread and tells the page the status.
void hexstar_end_process(int status);

// It never returns; the C library declares it so.
void _Exit(int status)
{
    hexstar_end_process(status);
    // The main thread ends this thread's worker meanwhile; until it has, nothing more runs here.
    static int never_woken = 0;
    for (;;) {
        emscripten_futex_wait(&never_woken, 0, INFINITY);
    }
}
}
