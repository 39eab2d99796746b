// The window on the Win32 API: a registered class, a fixed-size captioned window whose client
// area is the surface, and a 32-bit top-down DIB section as the framebuffer, put on screen with
// SetDIBitsToDevice. The window thread blocks in MsgWaitForMultipleObjectsEx until a message
// comes or the host's timeout passes; other threads wake it with a posted message.
//
// DefWindowProc runs loops of its own while the window is moved (caption held, keyboard Move)
// and while the system menu is open; wait() does not return until they end, but the window
// procedure still receives messages. So a close request is acted on where it arrives, and a
// timer presents the surface's damage for as long as such a loop runs.
//
// The program is DPI-aware per monitor (its manifest says so): the client area is the picture
// at the monitor's scale, and the window is sized for the DPI it is shown at. At 96 DPI the
// section is put on screen as it is; at any other DPI each damaged rectangle is drawn into the
// client area's own pixels by nearest neighbour (window/pixel_scale.h), exact blocks at whole
// scales, and put on screen from there: never stretched by the system, never filtered.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "palette.h"
#include "platform/messages.h"
#include "platform/windows/system_error.h"
#include "platform/windows/windows_api.h"
#include "window/backend.h"
#include "window/pixel_scale.h"
#include "window/win32/program_icon.h"
#include "window/win32/win32_window.h"

namespace bgi::backend {

namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr UINT_PTR present_timer = 1;
constexpr int fallback_frame_ms = 16;  // when the display does not say its refresh rate
constexpr int unscaled_dpi = 96;
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

// Caption, system menu and minimise box; no maximise box and no sizing border: fixed size.
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD window_ex_style = 0;

// user32's calls for a DPI of the program's choosing, from Windows 10 1607 on; looked up, since
// the user32 of Windows 7 and 8.1 lacks them.
using DpiForWindow = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Window thread only, from open() on.
struct Win32Window {
    HINSTANCE instance = nullptr;
    bool class_registered = false;
    HWND window = nullptr;
    HBITMAP dib = nullptr;
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    HostCalls host;
    int frame_ms = fallback_frame_ms;
    // The system's modal loops now running; the present timer runs while either does.
    bool in_move_loop = false;
    bool in_menu_loop = false;
    Events pending;  // what the window procedure saw while wait() dispatched
    // The window's DPI as the system last gave it.
    int dpi = unscaled_dpi;
    // At any other DPI than 96: the client area's pixels, drawn from the section, and for each
    // of their columns and rows the section's column or row it shows (one allocation).
    std::uint32_t* scaled = nullptr;
    int scaled_width = 0;
    int scaled_height = 0;
    int* picture_columns = nullptr;
    int* picture_rows = nullptr;
    DpiForWindow dpi_for_window = nullptr;
    AdjustWindowRectExForDpi adjust_for_dpi = nullptr;
    platform::Failure lost;  // the words of a failure met in the window procedure
};

Win32Window state;

// The window post_wake() posts to; set once the window is shown, read by any thread.
std::atomic<HWND> wake_target{nullptr};

// A call of `module` by name, null where it has none. GetProcAddress gives it a placeholder type;
// its own is the one the system documents, reached through the type that stands for any.
template <class Function>
Function look_up(HMODULE module, const char* name) noexcept
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::wstring widen(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return {};
    }
    // Invalid UTF-8 becomes U+FFFD rather than losing the whole text.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length) != length) {
        return {};
    }
    wide.resize(static_cast<std::size_t>(length - 1));  // without the terminator
    return wide;
}

// Copies a rectangle of the framebuffer to `dc`. The rows are handed over as a top-down DIB of
// their own, exactly the rectangle's height, so the source rectangle spans the whole DIB and no
// reading of SetDIBitsToDevice's bottom-up source origin can shift it.
bool copy_to(HDC dc, const std::uint32_t* pixels, int pitch, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0) {
        return true;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pitch;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const std::uint32_t* rows = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    return SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), x, 0, 0,
                             static_cast<UINT>(h), rows, &info, DIB_RGB_COLORS) != 0;
}

// Clips a rectangle of the client area to the picture as shown (the section, or its scaled
// pixels) and copies it; black where the client area would be larger than the picture.
void paint(HDC dc, RECT area)
{
    if (state.pixels == nullptr) {
        return;
    }
    const bool scaled = state.scaled != nullptr;
    const std::uint32_t* pixels = scaled ? state.scaled : state.pixels;
    const int width = scaled ? state.scaled_width : state.width;
    const int height = scaled ? state.scaled_height : state.height;
    const LONG left = std::max<LONG>(area.left, 0);
    const LONG top = std::max<LONG>(area.top, 0);
    const LONG right = std::min<LONG>(area.right, width);
    const LONG bottom = std::min<LONG>(area.bottom, height);
    // A failed copy leaves the old pixels up; the next present or WM_PAINT copies them again.
    copy_to(dc, pixels, width, left, top, right - left, bottom - top);
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (area.right > width) {
        const RECT beside{std::max<LONG>(area.left, width), area.top, area.right, area.bottom};
        FillRect(dc, &beside, black);
    }
    if (area.bottom > height) {
        const RECT below{area.left, std::max<LONG>(area.top, height), right, area.bottom};
        FillRect(dc, &below, black);
    }
}

PixelScale window_scale() noexcept
{
    return PixelScale::from_dpi(state.dpi);
}

// Draws the section's pixels that `area` of the scaled pixels shows. Rows that show the same
// section row as the one above are copies of it.
void draw_scaled(const Rect& area) noexcept
{
    const std::ptrdiff_t pitch = state.scaled_width;
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::uint32_t* row = state.scaled + y * pitch;
        if (y > area.y && state.picture_rows[y - 1] == state.picture_rows[y]) {
            std::memcpy(row + area.x, row + area.x - pitch, static_cast<std::size_t>(area.w) * 4);
            continue;
        }
        const std::uint32_t* in =
            state.pixels + static_cast<std::ptrdiff_t>(state.picture_rows[y]) * state.width;
        for (int x = area.x; x < area.x + area.w; ++x) {
            row[x] = in[state.picture_columns[x]];
        }
    }
}

void draw_scaled_whole() noexcept
{
    if (state.scaled != nullptr && state.pixels != nullptr) {
        draw_scaled(Rect{0, 0, state.scaled_width, state.scaled_height});
    }
}

// Back to showing the section itself, unscaled.
void drop_scaled() noexcept
{
    std::free(state.scaled);
    state.scaled = nullptr;
    state.dpi = unscaled_dpi;
}

// Makes the pixels the window is shown from at `dpi`: the section itself at 96, else scaled
// pixels drawn whole from it. False when there is no memory for them; the window is then shown
// from the section, unscaled.
bool scale_to(int dpi) noexcept
{
    drop_scaled();
    if (dpi == unscaled_dpi || dpi <= 0) {
        return true;
    }
    const PixelScale scale = PixelScale::from_dpi(dpi);
    const int width = device_size(state.width, scale);
    const int height = device_size(state.height, scale);
    const std::size_t bytes =
        std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
        sizeof(int) * (static_cast<std::size_t>(width) + static_cast<std::size_t>(height));
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
        return false;
    }
    state.dpi = dpi;
    state.scaled = static_cast<std::uint32_t*>(memory);
    state.scaled_width = width;
    state.scaled_height = height;
    state.picture_columns =
        reinterpret_cast<int*>(state.scaled + static_cast<std::ptrdiff_t>(width) * height);
    state.picture_rows = state.picture_columns + width;
    map_device_axis(state.picture_columns, width, state.width, scale);
    map_device_axis(state.picture_rows, height, state.height, scale);
    draw_scaled_whole();
    return true;
}

// The DPI the system shows `window` at: the monitor's, for a program aware of each monitor's;
// where user32 cannot say it of a window (before Windows 10 1607), the screen's.
int window_dpi(HWND window) noexcept
{
    if (state.dpi_for_window != nullptr) {
        const UINT dpi = state.dpi_for_window(window);
        if (dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    int dpi = unscaled_dpi;
    if (HDC dc = GetDC(window)) {
        dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(window, dc);
    }
    return dpi > 0 ? dpi : unscaled_dpi;
}

// Sizes the window's frame for a client area of the picture at `dpi` (the outer corner at
// `corner` where given, else where it is), then checks the client area it got and corrects the
// outer size once where the two differ: a frame reckoned for one DPI and drawn at another would
// leave it larger or smaller. False with the system's error code.
bool fit_window(int dpi, const POINT* corner, DWORD& code) noexcept
{
    const PixelScale scale = PixelScale::from_dpi(dpi);
    const int client_width = device_size(state.width, scale);
    const int client_height = device_size(state.height, scale);
    RECT outer{0, 0, client_width, client_height};
    const BOOL adjusted = state.adjust_for_dpi != nullptr
                              ? state.adjust_for_dpi(&outer, window_style, FALSE, window_ex_style,
                                                     static_cast<UINT>(dpi))
                              : AdjustWindowRectEx(&outer, window_style, FALSE, window_ex_style);
    if (!adjusted) {
        code = GetLastError();
        return false;
    }
    int outer_width = outer.right - outer.left;
    int outer_height = outer.bottom - outer.top;
    constexpr UINT keep = SWP_NOZORDER | SWP_NOACTIVATE;
    const UINT flags = corner != nullptr ? keep : keep | SWP_NOMOVE;
    const int left = corner != nullptr ? corner->x : 0;
    const int top = corner != nullptr ? corner->y : 0;
    RECT client{};
    if (!SetWindowPos(state.window, nullptr, left, top, outer_width, outer_height, flags) ||
        !GetClientRect(state.window, &client)) {
        code = GetLastError();
        return false;
    }
    const int wider = client_width - (client.right - client.left);
    const int taller = client_height - (client.bottom - client.top);
    if (wider != 0 || taller != 0) {
        outer_width += wider;
        outer_height += taller;
        if (!SetWindowPos(state.window, nullptr, 0, 0, outer_width, outer_height,
                          keep | SWP_NOMOVE)) {
            code = GetLastError();
            return false;
        }
    }
    return true;
}

// Shows the window at the DPI of the monitor it was moved to, its outer corner where the system
// suggests.
void dpi_changed(HWND window, int dpi, const RECT& suggested) noexcept
{
    DWORD code = ERROR_NOT_ENOUGH_MEMORY;
    const POINT corner{suggested.left, suggested.top};
    if (!scale_to(dpi) || !fit_window(dpi, &corner, code)) {
        state.lost.set(message::win32_rescale_failed, platform::describe_system_error(code).text);
        state.pending.lost = state.lost.text();
    }
    InvalidateRect(window, nullptr, FALSE);
}

// Presents once per display refresh while a loop of the system runs, and never otherwise.
void keep_presenting(HWND window)
{
    if (state.in_move_loop || state.in_menu_loop) {
        // Setting it again only restarts it. Should the system refuse a timer, the picture waits
        // for the loop's end, as it would without one.
        SetTimer(window, present_timer, static_cast<UINT>(state.frame_ms), nullptr);
    } else {
        KillTimer(window, present_timer);
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
        case WM_CLOSE:
            // The close box, Alt+F4, Close in the system menu and WM_CLOSE sent by another
            // program all arrive here, inside the system's loops too, where the host's loop would
            // not see them until the loop ends: the host decides now. Never DestroyWindow: the
            // window lives until the process ends.
            state.host.close_requested();
            return 0;
        case WM_ENTERSIZEMOVE:
        case WM_EXITSIZEMOVE:
            state.in_move_loop = message == WM_ENTERSIZEMOVE;
            keep_presenting(window);
            return 0;
        case WM_ENTERMENULOOP:
        case WM_EXITMENULOOP:
            state.in_menu_loop = message == WM_ENTERMENULOOP;
            keep_presenting(window);
            return 0;
        case WM_TIMER:
            if (wparam != present_timer) {
                break;
            }
            state.host.present_now();
            return 0;
        case wake_message:
            state.pending.wake = true;
            return 0;
        case WM_DPICHANGED:
            // The new DPI in both words of wparam (the same for x and y), the suggested outer
            // rectangle at lparam.
            if (lparam != 0) {
                dpi_changed(window, LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            }
            return 0;
        case WM_ERASEBKGND:
            // WM_PAINT covers every invalid pixel from the framebuffer; erasing first would
            // flash the class's black over the picture.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(window, &ps)) {
                paint(dc, ps.rcPaint);
                EndPaint(window, &ps);
            }
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Leaves nothing of a failed open behind.
void clean_up() noexcept
{
    drop_scaled();
    if (state.window != nullptr) {
        DestroyWindow(state.window);
        state.window = nullptr;
    }
    if (state.dib != nullptr) {
        DeleteObject(state.dib);
        state.dib = nullptr;
        state.pixels = nullptr;
    }
    if (state.class_registered) {
        UnregisterClassW(win32::window_class_name, state.instance);
        state.class_registered = false;
    }
}

// Leaves nothing of a failed open behind, and takes the description of `code` first: the
// clean-up calls may change the thread's last error.
bool fail(DWORD code, platform::Failure& failure) noexcept
{
    // A failure the system gives no code for would read as "success": where there is no desktop
    // to put a window on (Wine without a display), CreateWindowExW fails that way.
    if (code != ERROR_SUCCESS) {
        failure.set(message::window_not_made, platform::describe_system_error(code).text);
    } else {
        failure.set(message::win32_no_reason);
    }
    clean_up();
    return false;
}

int display_frame_ms(HWND window)
{
    int frame_ms = fallback_frame_ms;
    if (HDC dc = GetDC(window)) {
        // 0 and 1 stand for the hardware's default rate, which the system does not name.
        const int hertz = GetDeviceCaps(dc, VREFRESH);
        if (hertz > 1) {
            frame_ms = std::max(1, 1000 / hertz);
        }
        ReleaseDC(window, dc);
    }
    return frame_ms;
}

bool win32_open(const WindowRequest& request, const HostCalls& host, Opened& opened,
                platform::Failure& failure) noexcept
{
    state.host = host;
    state.instance = GetModuleHandleW(nullptr);
    state.width = request.width;
    state.height = request.height;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        state.dpi_for_window = look_up<DpiForWindow>(user32, "GetDpiForWindow");
        state.adjust_for_dpi =
            look_up<AdjustWindowRectExForDpi>(user32, "AdjustWindowRectExForDpi");
    }

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = state.instance;
    window_class.hIcon = LoadIconW(state.instance, MAKEINTRESOURCEW(HEXSTAR_PROGRAM_ICON));
    if (window_class.hIcon == nullptr) {  // a program on the layer that embeds no icon
        window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    }
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black, so the window never shows white before its first paint.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = win32::window_class_name;
    if (RegisterClassExW(&window_class) == 0) {
        return fail(GetLastError(), failure);
    }
    state.class_registered = true;

    // Made at 96 DPI's size, then sized for the DPI of the monitor it is on, which only the
    // window can tell.
    RECT outer{0, 0, request.width, request.height};
    if (!AdjustWindowRectEx(&outer, window_style, FALSE, window_ex_style)) {
        return fail(GetLastError(), failure);
    }
    const std::wstring title = widen(request.title.c_str());
    state.window =
        CreateWindowExW(window_ex_style, win32::window_class_name, title.c_str(), window_style,
                        request.left, request.top, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, state.instance, nullptr);
    if (state.window == nullptr) {
        return fail(GetLastError(), failure);
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = request.width;
    info.bmiHeader.biHeight = -request.height;  // top-down: row 0 is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    state.dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (state.dib == nullptr || bits == nullptr) {
        const DWORD code = GetLastError();
        return fail(code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY, failure);
    }
    // The system hands the section over zeroed: every pixel already black, colour 0.
    state.pixels = static_cast<std::uint32_t*>(bits);
    const int dpi = window_dpi(state.window);
    if (!scale_to(dpi)) {
        failure.set(message::win32_scaled_pixels, platform::memory_words().text);
        clean_up();
        return false;
    }
    DWORD code = ERROR_SUCCESS;
    if (!fit_window(dpi, nullptr, code)) {
        return fail(code, failure);
    }

    for (std::size_t i = 0; i < 16; ++i) {
        const Rgb& rgb = palette[i];
        // BI_RGB 32-bit pixels are blue, green, red, unused in memory order.
        opened.colors[i] = static_cast<std::uint32_t>(rgb.r) << 16 |
                           static_cast<std::uint32_t>(rgb.g) << 8 | rgb.b;
    }
    opened.frame_ms = display_frame_ms(state.window);
    // The class's brush shows the window black and the section starts black, so the
    // framebuffer need not be filled before the window is shown.
    opened.starts_black = true;
    state.frame_ms = opened.frame_ms;
    wake_target.store(state.window, std::memory_order_release);
    return true;
}

void win32_reveal() noexcept
{
    // What the framebuffer was given before the window is shown.
    draw_scaled_whole();
    // A console the system opened for this program alone (it was started by a double-click)
    // would stay in front of the picture: the picture comes first. A console the program was
    // started from has other programs in it, and stays where the user keeps it. Asked before
    // the window shows, which other programs may act on.
    DWORD console_processes[2];
    const bool own_console = GetConsoleProcessList(console_processes, 2) == 1;
    // Shown as asked, not as the console's STARTUPINFO says; UpdateWindow paints it before
    // returning. Neither reports a failure: ShowWindow returns the earlier visibility, and a
    // window whose paint failed is painted again at the next WM_PAINT or present.
    ShowWindow(state.window, SW_SHOWNORMAL);
    if (own_console) {
        SetForegroundWindow(state.window);
    }
    UpdateWindow(state.window);
}

Events win32_wait(int timeout_ms) noexcept
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
    MSG message;
    for (;;) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                state.pending.lost = message::win32_quit;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // What the window procedure saw, here or while a modal loop of the system (a box, a
        // move of the window) dispatched messages since the last wait.
        const Events& seen = state.pending;
        if (seen.wake || seen.close || seen.expose || seen.lost != nullptr) {
            return std::exchange(state.pending, Events{});
        }
        // Messages that only the window system needed (painting, moving, the system menu) do
        // not end the wait; the timeout does, counted from the call.
        DWORD timeout = INFINITE;
        if (timeout_ms >= 0) {
            const ULONGLONG now = GetTickCount64();
            timeout = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_TIMEOUT) {
            return std::exchange(state.pending, Events{});
        }
        if (woke == WAIT_FAILED) {
            state.pending.lost = message::win32_wait_failed;
            return std::exchange(state.pending, Events{});
        }
    }
}

bool win32_post_wake() noexcept
{
    const HWND window = wake_target.load(std::memory_order_acquire);
    return window != nullptr && PostMessageW(window, wake_message, 0, 0) != 0;
}

Framebuffer win32_framebuffer() noexcept
{
    return Framebuffer{state.pixels, static_cast<std::ptrdiff_t>(state.width) *
                                         static_cast<std::ptrdiff_t>(sizeof(std::uint32_t))};
}

// Painting copies the section out at once: the next frame can always be taken.
bool win32_ready() noexcept
{
    return true;
}

void win32_show(const Rect* rects, std::size_t count) noexcept
{
    HDC dc = GetDC(state.window);
    if (dc == nullptr) {
        return;  // the window keeps its last pixels; the next present copies them again
    }
    for (std::size_t i = 0; i < count; ++i) {
        Rect rect = rects[i];
        if (state.scaled != nullptr) {
            rect = device_rect(rect, window_scale(), state.width, state.height, state.scaled_width,
                               state.scaled_height);
            draw_scaled(rect);
        }
        paint(dc, RECT{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h});
    }
    ReleaseDC(state.window, dc);
}

// Whether MessageBoxW's result is a user's answer. Where no box can be shown (no desktop: a
// service, a locked-down session, Wine without a display) it returns 0 on Windows and -1 under
// Wine; then the caller writes the text to standard error instead.
bool answered(int result) noexcept
{
    return result == IDOK || result == IDCANCEL;
}

bool win32_show_box(const char* message) noexcept
{
    const std::wstring text = widen(message);
    return answered(
        MessageBoxW(state.window, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND));
}

bool win32_show_box_without_window(const char* message) noexcept
{
    const std::wstring text = widen(message);
    // No owner: the box stands on its own, in front, since a console program's own window may
    // be the console.
    return answered(MessageBoxW(nullptr, text.c_str(), L"Error",
                                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL));
}

}  // namespace

extern const Driver win32_driver;
const Driver win32_driver = {
    .name = "win32",
    .open = win32_open,
    .reveal = win32_reveal,
    .wait = win32_wait,
    .post_wake = win32_post_wake,
    .framebuffer = win32_framebuffer,
    .ready = win32_ready,
    .show = win32_show,
    .show_box = win32_show_box,
    .show_box_without_window = win32_show_box_without_window,
};

}  // namespace bgi::backend
