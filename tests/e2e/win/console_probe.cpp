// Starts a console program as Explorer does on a double-click: in a console of its own, which
// the system opens for it. Then does to that console what a person may, and reports on stdout:
//   console_probe ACTION PROGRAM
//     ACTION none     leaves the program to end by itself
//            ctrl-c   types Ctrl+C in its console (the event the key sends)
//            close    closes its console window
//   status N           the program's exit status as %ERRORLEVEL% shows it
//   ended_after_ms N   from the action (once the program's visible "Windows BGI" window appeared,
//                      within ten seconds) to the program's end
// Ends with status 0, or 1 when the program could not be started, showed no window or did not
// end within twenty seconds.
#include "platform/windows/windows_api.h"
#include "wide_text.h"

#include <cstdio>
#include <string>

using e2e::win::wide;

namespace {

constexpr DWORD look_for_ms = 10000;
constexpr DWORD end_within_ms = 20000;

struct Search {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK match_program_window(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = L"";
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (process == search->process && IsWindowVisible(window) &&
        std::wstring(title) == L"Windows BGI") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_program_window(DWORD process)
{
    const ULONGLONG deadline = GetTickCount64() + look_for_ms;
    for (;;) {
        Search search{process};
        EnumWindows(match_program_window, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || GetTickCount64() >= deadline) {
            return search.found;
        }
        Sleep(20);
    }
}

// The window of the console `process` runs in, found by attaching to that console for a moment.
HWND console_window_of(DWORD process)
{
    if (!AttachConsole(process)) {
        return nullptr;
    }
    const HWND window = GetConsoleWindow();
    FreeConsole();
    return window;
}

// Sends Ctrl+C to every program in the console of `process`, as the key does; this program,
// attached for the moment, ignores it.
bool type_ctrl_c(DWORD process)
{
    if (!AttachConsole(process)) {
        return false;
    }
    SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    FreeConsole();
    return sent;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string action = argc == 3 ? argv[1] : "";
    if (action != "none" && action != "ctrl-c" && action != "close") {
        std::fprintf(stderr, "usage: console_probe none|ctrl-c|close PROGRAM\n");
        return 2;
    }
    // A console of this program's own would be the one the program is started in.
    FreeConsole();
    std::wstring command = L"\"" + wide(argv[2]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &startup, &started)) {
        std::fprintf(stderr, "CreateProcessW failed: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(started.hThread);
    if (wait_for_program_window(started.dwProcessId) == nullptr) {
        std::fprintf(stderr, "no \"Windows BGI\" window appeared\n");
        TerminateProcess(started.hProcess, 1);
        return 1;
    }
    const ULONGLONG acted = GetTickCount64();
    bool done = true;
    if (action == "ctrl-c") {
        done = type_ctrl_c(started.dwProcessId);
    } else if (action == "close") {
        const HWND console = console_window_of(started.dwProcessId);
        done = console != nullptr && PostMessageW(console, WM_CLOSE, 0, 0) != 0;
    }
    if (!done) {
        std::fprintf(stderr, "could not %s the console: error %lu\n", action.c_str(),
                     GetLastError());
        TerminateProcess(started.hProcess, 1);
        return 1;
    }
    if (WaitForSingleObject(started.hProcess, end_within_ms) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the program did not end\n");
        TerminateProcess(started.hProcess, 1);
        return 1;
    }
    const ULONGLONG ended = GetTickCount64();
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    std::printf("status %ld\n", static_cast<long>(status));
    std::printf("ended_after_ms %llu\n", ended - acted);
    std::fflush(stdout);
    return 0;
}
