// The hold's sleep in the browser, where the program runs on a worker. The C library's nanosleep
// there wakes in 100 ms slices to run calls sent to the thread; nothing is sent to this one, so
// it waits on a futex word that nobody wakes, until the time has passed.
#include <emscripten/threading.h>

#include "graphics.h"

namespace {

// Never changed, so never woken: only the timeout ends a wait on it.
int hold_word = 0;

}  // namespace

void Sleep(unsigned long milliseconds)
{
    const double deadline = emscripten_get_now() + static_cast<double>(milliseconds);
    for (;;) {
        const double left = deadline - emscripten_get_now();
        if (left <= 0) {
            return;
        }
        // Returns early only where the browser cuts a wait short; the rest is waited again.
        emscripten_futex_wait(&hold_word, 0, left);
    }
}
