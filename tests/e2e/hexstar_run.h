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

void start_hexstar(ChildProcess& process, const Environment& environment,
                   const std::vector<std::string>& arguments = {});

// Every line `process` wrote to stderr is a row of the README's table of messages, with exit
// status `status`.
void expect_table_lines(ChildProcess& process, int status);

// The run has ended by its own exit with status 0 (never by a signal), the no-window complaint
// the last line on stderr with a reason before it, and nothing on stdout. Returns the reason.
std::string expect_reasoned_failure(ChildProcess& process);

// Runs `process` with as many descriptors free beyond stdin, stdout and stderr as a process
// limited to `open_files` has where it starts with those three alone, whatever the test itself
// was started with.
void limit_open_files(ChildProcess& process, int open_files);

}  // namespace e2e
