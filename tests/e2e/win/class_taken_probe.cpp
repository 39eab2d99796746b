// A program on the graphics layer whose window cannot open: it registers the layer's window class
// itself first, so the layer's own registration fails as any failure of the window system would.
// Then it goes on as hexstar does; the drawing call after the failed initwindow ends the run.
// It includes <windows.h> and graphics.h together, as a Windows program of this kind may.
#include <windows.h>

#include "graphics.h"
#include "window/win32/win32_window.h"

int main()
{
    WNDCLASSEXW taken{};
    taken.cbSize = sizeof taken;
    taken.lpfnWndProc = DefWindowProcW;
    taken.hInstance = GetModuleHandleW(nullptr);
    taken.lpszClassName = bgi::backend::win32::window_class_name;
    if (RegisterClassExW(&taken) == 0) {
        return 2;
    }
    initwindow(800, 600, "Windows BGI", 0, 0, false, true);
    setcolor(BLACK);
    Sleep(5000);
    return 3;  // never reached: setcolor found no window and ended the run
}
