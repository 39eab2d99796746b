// What the Windows end-to-end tests read from the Windows side, run in the same Wine prefix as
// the program under test. It prints its findings as UTF-8 lines on stdout and ends with status 0,
// or 1 when what it looked for did not appear within ten seconds. It is aware of each monitor's
// DPI, so every size and position it prints is in the screen's own pixels, unscaled.
//   win_inspect window TITLE   the visible top-level window titled TITLE:
//                                outer LEFT TOP RIGHT BOTTOM   (GetWindowRect)
//                                client WIDTH HEIGHT           (GetClientRect)
//                                origin X Y                    (the client area's top left on
//                                                               the screen)
//                                style caption=B sysmenu=B minimizebox=B maximizebox=B sizebox=B
//                                dpi N                         (GetDpiForWindow: 96 for a
//                                                               window of a program unaware of
//                                                               DPI)
//   win_inspect close TITLE    posts WM_CLOSE to the visible top-level window titled TITLE
//   win_inspect menu TITLE     posts what Alt+Space sends that window: WM_SYSCOMMAND SC_KEYMENU
//                              with ' ', which opens its system menu
//   win_inspect loop TITLE [KIND]
//                              waits until the thread of that window runs one of the system's
//                              modal loops (KIND's where given: "move" or "menu"), and prints
//                              which: "move" or "menu"
//   win_inspect box            the text of the visible message box titled "Error"
//   win_inspect describe CODE  the system's description of the error code CODE
//   win_inspect dpi            the display's DPI as the system tells a program aware of it
#include "platform/windows/windows_api.h"
#include "wide_text.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using e2e::win::wide;

namespace {

constexpr DWORD look_for_ms = 10000;

std::string utf8(const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), result.data(),
                            bytes, nullptr, nullptr);
    }
    return result;
}

// The text of another process's window, as the system keeps it.
std::wstring text_of(HWND window)
{
    wchar_t buffer[1024] = L"";
    const int length = GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK match_title(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    if (IsWindowVisible(window) && text_of(window) == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window titled `title`, polled for up to look_for_ms.
HWND find_window(const std::wstring& title)
{
    const ULONGLONG deadline = GetTickCount64() + look_for_ms;
    for (;;) {
        Search search{title};
        EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || GetTickCount64() >= deadline) {
            return search.found;
        }
        Sleep(20);
    }
}

// A message box shows its text in a static control; its icon is a static control too, with no
// text. Windows and Wine give the text control different ids, so look at every static child.
BOOL CALLBACK collect_static_text(HWND child, LPARAM parameter)
{
    wchar_t class_name[32] = L"";
    GetClassNameW(child, class_name, static_cast<int>(std::size(class_name)));
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (lstrcmpiW(class_name, L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
        const std::wstring text = text_of(child);
        if (!text.empty()) {
            *reinterpret_cast<std::wstring*>(parameter) = text;
            return FALSE;
        }
    }
    return TRUE;
}

int print_window(const std::wstring& title)
{
    const HWND window = find_window(title);
    if (window == nullptr) {
        return 1;
    }
    RECT outer{};
    RECT client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) {
        return 1;
    }
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    auto has = [style](LONG_PTR bits) { return (style & bits) == bits ? 1 : 0; };
    std::printf("outer %ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom);
    std::printf("client %ld %ld\n", client.right - client.left, client.bottom - client.top);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("origin %ld %ld\n", origin.x, origin.y);
    std::printf("style caption=%d sysmenu=%d minimizebox=%d maximizebox=%d sizebox=%d\n",
                has(WS_CAPTION), has(WS_SYSMENU), has(WS_MINIMIZEBOX), has(WS_MAXIMIZEBOX),
                has(WS_THICKFRAME));
    std::printf("dpi %u\n", GetDpiForWindow(window));
    return 0;
}

int post_close(const std::wstring& title)
{
    const HWND window = find_window(title);
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
}

int post_system_command(const std::wstring& title, WPARAM command, LPARAM parameter)
{
    const HWND window = find_window(title);
    return window != nullptr && PostMessageW(window, WM_SYSCOMMAND, command, parameter) ? 0 : 1;
}

// Which of the system's modal loops the window's thread runs, as the system tells other
// programs; polled for up to look_for_ms.
int print_modal_loop(const std::wstring& title, const std::string& wanted)
{
    const HWND window = find_window(title);
    if (window == nullptr) {
        return 1;
    }
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const ULONGLONG deadline = GetTickCount64() + look_for_ms;
    for (;;) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(thread, &info)) {
            const char* running = (info.flags & GUI_INMOVESIZE) != 0   ? "move"
                                  : (info.flags & GUI_INMENUMODE) != 0 ? "menu"
                                                                       : nullptr;
            if (running != nullptr && (wanted.empty() || wanted == running)) {
                std::printf("%s\n", running);
                return 0;
            }
        }
        if (GetTickCount64() >= deadline) {
            return 1;
        }
        Sleep(20);
    }
}

int print_box_text()
{
    const HWND box = find_window(L"Error");
    if (box == nullptr) {
        return 1;
    }
    std::wstring text;
    EnumChildWindows(box, collect_static_text, reinterpret_cast<LPARAM>(&text));
    std::printf("%s\n", utf8(text).c_str());
    return 0;
}

int print_description(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return 1;
    }
    std::printf("%s\n", utf8(std::wstring(text, length)).c_str());
    LocalFree(text);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "window" && argc == 3) {
        status = print_window(wide(argv[2]));
    } else if (command == "close" && argc == 3) {
        status = post_close(wide(argv[2]));
    } else if (command == "menu" && argc == 3) {
        status = post_system_command(wide(argv[2]), SC_KEYMENU, ' ');
    } else if (command == "loop" && (argc == 3 || argc == 4)) {
        status = print_modal_loop(wide(argv[2]), argc == 4 ? argv[3] : "");
    } else if (command == "box" && argc == 2) {
        status = print_box_text();
    } else if (command == "dpi" && argc == 2) {
        std::printf("%u\n", GetDpiForSystem());
        status = 0;
    } else if (command == "describe" && argc == 3) {
        status = print_description(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    } else {
        std::fprintf(stderr,
                     "usage: win_inspect window TITLE | close TITLE | menu TITLE | "
                     "loop TITLE [move|menu] | box | describe CODE | dpi\n");
    }
    std::fflush(stdout);
    return status;
}
