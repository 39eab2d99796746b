// Runs of the Linux build's hexstar, on X11 and on Wayland: started as a desktop starts it, and
// checked for what a failed start must show. The bounds and the other checks are in
// e2e_checks.h.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "e2e_checks.h"

namespace e2e {

std::vector<std::string> lines(const std::string& text);

// The environment a desktop gives hexstar on the X display `display` (none when empty), with no
// Wayland compositor.
Environment hexstar_environment(const std::string& display);

// The command that runs a program under test built at `native_path`: that one, or the one named
// by the environment variable `override_variable` (a cross build's, for its end-to-end tests),
// behind the emulator named by HEXSTAR_E2E_EMULATOR where that is set (qemu-user). The emulator
// is then the process the test sees: its pid is the program's (_NET_WM_PID, a compositor's
// client pid), its status and signals are the program's, and its /proc/PID/maps holds the
// program's libraries among its own.
std::vector<std::string> program_command(const char* override_variable,
                                         const std::string& native_path);

// The hexstar under test: HEXSTAR_E2E_PROGRAM overrides this build's.
std::vector<std::string> hexstar_command();

void start_hexstar(ChildProcess& process, const Environment& environment,
                   const std::vector<std::string>& arguments = {});

// Every line `process` wrote to stderr is a row of the README's table of messages, with exit
// status `status`.
void expect_table_lines(ChildProcess& process, int status);

// The run has ended by its own exit with status 0 (never by a signal), the no-window complaint
// the last line on stderr with a reason before it, and nothing on stdout. Returns the reason.
std::string expect_reasoned_failure(ChildProcess& process);

// Waits for the end of a run sent `signal_number` at `since`: it must end by that signal, as a
// program that does not catch it does, within the prompt bound.
void expect_ended_by_signal(ChildProcess& process, Clock::time_point since, int signal_number);

// Sets limits under which the process runs but cannot start a thread; false with why, when none
// can be found here. glibc gives a new thread a stack of RLIMIT_STACK's soft size, 256 GiB here:
// more memory than the machine can commit (under heuristic or strict overcommit), and beyond
// what RLIMIT_AS lets the process reserve at all. Sanitizers reserve terabytes of shadow memory,
// so under them the address space cannot be limited and only the commit refusal is left.
// The size has a ceiling too: the kernel maps libraries below the stack's limit, less a random
// offset of up to 1 TiB, and ThreadSanitizer (GCC 12's) refuses to start when they fall below
// the top 1.5 TiB, as they did for about half the starts of a program built with it under a
// 1 TiB limit. Under an emulator none can: qemu-user starts threads of its own before the
// program runs, and aborts when they cannot start.
bool limit_to_no_threads(ChildProcess& process, std::string& why);

// Runs `process` with as many descriptors free beyond stdin, stdout and stderr as a process
// limited to `open_files` has where it starts with those three alone, whatever the test itself
// was started with.
void limit_open_files(ChildProcess& process, int open_files);

}  // namespace e2e
