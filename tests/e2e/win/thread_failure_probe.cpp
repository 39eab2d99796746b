// A program on the graphics layer whose window thread cannot start. Making the system itself
// refuse a thread is no help here: it refuses once the address space holds no room for a stack,
// and filling a 64-bit address space takes Wine minutes. So this program links a CreateThread of
// its own in place of kernel32's, through the import slot the layer's call goes through; it fails
// as the system does when it has no memory for a new thread. Then the program goes on as hexstar
// does; the drawing call after the failed initwindow ends the run.
#include <windows.h>

#include "graphics.h"

namespace {

HANDLE WINAPI refuse_thread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                            LPDWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace

// The slot a call to the system's CreateThread jumps through; with it defined here, the linker
// never takes kernel32's.
extern "C" {
decltype(&CreateThread) __imp_CreateThread = refuse_thread;
}

int main()
{
    initwindow(800, 600, "Windows BGI", 0, 0, false, true);
    setcolor(BLACK);
    Sleep(5000);
    return 3;  // never reached: setcolor found no window and ended the run
}
