/*
 * Builds the command and environment for running the program under test, starts it as a child
 * process, and checks how it ended and what it wrote. The limit functions set up runs that are
 * short of descriptors or threads; limits go on a ChildProcess before it is started, as
 * limit_open_files does with its own lister. The checks use gtest macros, and a failed ASSERT
 * leaves only the helper it is in, so a calling test carries on unless it looks for the failure
 * itself.
 */
#include "hexstar_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "message_table.h"

namespace e2e {

namespace {

// The machine's memory and swap together, in bytes; 0 where /proc/meminfo cannot be read.
std::uint64_t memory_and_swap()
{
    std::ifstream meminfo("/proc/meminfo");
    std::uint64_t total = 0;
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Reads "MemTotal: 16000000 kB" as three words. The loop ends among the huge page counts,
    // which have no unit, but both totals come earlier in the file.
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemTotal:" || key == "SwapTotal:") {
            total += kib * 1024;
        }
    }
    return total;
}

}  // namespace

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    // A final newline adds no empty line, while empty lines inside are kept: "a\n\nb\n" gives "a",
    // "", "b". Empty text gives an empty list.
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

void expect_ended_by_signal(ChildProcess& process, Clock::time_point since, int signal_number)
{
    // The status and end time mean something only once the process has ended, so this one is an
    // ASSERT. A program that catches the signal and exits by itself fails the next check.
    ASSERT_TRUE(process.wait_for_end(run_bound))
        << "did not end after signal " << signal_number << "; " << describe(process);
    EXPECT_TRUE(WIFSIGNALED(process.wait_status()) &&
                WTERMSIG(process.wait_status()) == signal_number)
        << "signal " << signal_number << " was sent; the run " << describe(process);
    EXPECT_LT(seconds(process.end_time() - since), seconds(prompt_bound))
        << "did not end soon after signal " << signal_number;
}

Environment hexstar_environment(const std::string& display)
{
    Environment environment = Environment::inherited();
    // An inherited value would point the child at the Wayland session the tests run in.
    environment.unset("WAYLAND_DISPLAY");
    if (display.empty()) {
        environment.unset("DISPLAY");
    } else {
        environment.set("DISPLAY", display);
    }
    // Only used by LeakSanitizer builds: leaks of system libraries kept until exit.
    std::string lsan = environment.get("LSAN_OPTIONS").value_or("");
    // Options already set are kept and joined with a colon: "a=1" becomes
    // "a=1:print_suppressions=0:suppressions=...". The macro must be a string literal, as it is
    // joined to the literal before it.
    environment.set("LSAN_OPTIONS",
                    (lsan.empty() ? "" : lsan + ":") +
                        "print_suppressions=0:suppressions=" HEXSTAR_E2E_LSAN_SUPPRESSIONS);
    // Only used by ThreadSanitizer builds: races inside system libraries' own threads.
    std::string tsan = environment.get("TSAN_OPTIONS").value_or("");
    environment.set("TSAN_OPTIONS",
                    (tsan.empty() ? "" : tsan + ":") +
                        "print_suppressions=0:suppressions=" HEXSTAR_E2E_TSAN_SUPPRESSIONS);
    return environment;
}

// An emulator goes first, so the program becomes its argument: with the emulator "/opt/emu" and no
// override the result is {"/opt/emu", native_path}. Its value is one argument even if it contains
// spaces. Variables set to nothing count as unset.
std::vector<std::string> program_command(const char* override_variable,
                                         const std::string& native_path)
{
    std::vector<std::string> command;
    const char* emulator = std::getenv("HEXSTAR_E2E_EMULATOR");
    if (emulator != nullptr && *emulator != '\0') {
        command.emplace_back(emulator);
    }
    const char* program = std::getenv(override_variable);
    command.emplace_back(program != nullptr && *program != '\0' ? program : native_path);
    return command;
}

std::vector<std::string> hexstar_command()
{
    return program_command("HEXSTAR_E2E_PROGRAM", HEXSTAR_PATH);
}

void start_hexstar(ChildProcess& process, const Environment& environment,
                   const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = hexstar_command();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string error;
    ASSERT_TRUE(process.start(argv, environment, error)) << error;
}

// Holds for every line of stderr, so one line outside the table, or in it with another status,
// fails the test. Empty stderr passes.
void expect_table_lines(ChildProcess& process, int status)
{
    for (const std::string& line : lines(process.err())) {
        EXPECT_EQ(hexstar_test::message_table_status(line), std::optional<int>(status))
            << "not a row of the README's table with exit status " << status << ": " << line;
    }
}

// Call this after the process has ended; it does not wait. It uses EXPECT and ADD_FAILURE because
// ASSERT macros cannot be used in a function that returns a value.
std::string expect_reasoned_failure(ChildProcess& process)
{
    EXPECT_TRUE(process.ended());
    EXPECT_FALSE(WIFSIGNALED(process.wait_status())) << describe(process);
    EXPECT_TRUE(WIFEXITED(process.wait_status()) && WEXITSTATUS(process.wait_status()) == 0)
        << describe(process);
    EXPECT_EQ(process.out(), "");
    const std::vector<std::string> err = lines(process.err());
    // Guards the reads of the last two lines below. With "a", "b" and the complaint, the reason
    // returned is "b".
    if (err.size() < 2) {
        ADD_FAILURE() << "expected the reason and the no-window complaint: " << process.err();
        return {};
    }
    EXPECT_EQ(err.back(), no_window_message);
    EXPECT_FALSE(err[err.size() - 2].empty()) << "no reason before the no-window complaint";
    expect_table_lines(process, 0);
    return err[err.size() - 2];
}

// Runs `process` with as many descriptors free for it beyond stdin, stdout and stderr as a
// process limited to `open_files` has where it starts with those three alone. A child of the test
// may start with more (descriptors the test itself was given, or one its launch leaves open): the
// limit is raised past those it would count, so each case fails at the step it names wherever
// the test runs.
void limit_open_files(ChildProcess& process, int open_files)
{
    constexpr int highest_looked_at = 63;
    ChildProcess lister;
    // Descriptors opened under this limit get numbers of at most 63, the last one the script looks
    // at.
    lister.limit_resource(RLIMIT_NOFILE, highest_looked_at + 1, highest_looked_at + 1);
    std::string error;
    // The shell's own test looks at its descriptors without opening one.
    const std::string script = "fd=3; while [ $fd -le " + std::to_string(highest_looked_at) +
                               " ]; do [ -e /proc/self/fd/$fd ] && echo $fd; fd=$((fd + 1)); "
                               "done; true";
    ASSERT_TRUE(lister.start({"/bin/sh", "-c", script}, Environment::inherited(), error)) << error;
    ASSERT_TRUE(lister.wait_for_end(run_bound)) << "the descriptor lister did not end";
    std::vector<int> inherited;
    for (const std::string& line : lines(lister.out())) {
        inherited.push_back(std::stoi(line));
    }
    // The kernel's limit bounds the descriptor number, not how many are open, so inherited ones
    // below it use up room.
    int limit = open_files;
    const auto free_below = [&](int candidate) {
        return candidate - 3 -
               static_cast<int>(std::count_if(inherited.begin(), inherited.end(),
                                              [&](int fd) { return fd < candidate; }));
    };
    // With open_files = 5 and descriptors 3 and 7 inherited, a limit of 5 leaves only 4 free, one
    // short of the two wanted. A limit of 6 leaves 4 and 5, and the loop stops.
    while (free_below(limit) < open_files - 3) {
        ++limit;
    }
    // The hard limit is lowered as well, so an unprivileged program cannot raise its own soft
    // limit again.
    process.limit_resource(RLIMIT_NOFILE, static_cast<std::uint64_t>(limit),
                           static_cast<std::uint64_t>(limit));
}

// Makes thread creation fail by asking for stacks too large to map: glibc takes the default thread
// stack size from the soft stack limit. False means this cannot be arranged here, with the reason
// in `why`.
bool limit_to_no_threads(ChildProcess& process, std::string& why)
{
    constexpr std::uint64_t thread_stack = 256ull << 30;
    constexpr std::uint64_t address_space = 2ull << 30;
    if (const char* emulator = std::getenv("HEXSTAR_E2E_EMULATOR");
        emulator != nullptr && *emulator != '\0') {
        why =
            "under an emulator the limits stop the emulator's own threads before the program "
            "starts";
        return false;
    }
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    // A soft limit cannot exceed the hard one, and raising the hard one takes privilege.
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < thread_stack) {
        why = "the stack's hard limit here is below 256 GiB";
        return false;
    }
    // From here on, a false return still leaves this stack limit on `process`.
    process.limit_resource(RLIMIT_STACK, thread_stack, stack.rlim_max);
    if (!HEXSTAR_E2E_SANITIZED) {
        // A 256 GiB stack cannot fit in 2 GiB of address space, so the mapping is refused whatever
        // memory the machine has.
        process.limit_resource(RLIMIT_AS, address_space, address_space);
        return true;
    }
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    // Sanitizers reserve far more address space than 2 GiB, so here the kernel itself has to
    // refuse the stack. Mode 1 grants any size. If the file cannot be read, the mode is taken not
    // to be 1.
    if (overcommit >> mode && mode == 1) {
        why =
            "a sanitizer build's address space cannot be limited, and with vm.overcommit_memory "
            "= 1 a 256 GiB thread stack is granted: nothing here keeps the window thread from "
            "starting";
        return false;
    }
    // By default the kernel refuses a single mapping larger than memory and swap together, so 64
    // GiB in total is small enough. An unreadable meminfo gives 0 and passes as well.
    if (memory_and_swap() >= thread_stack) {
        why =
            "a sanitizer build's address space cannot be limited, and this machine's memory and "
            "swap can commit a 256 GiB thread stack: nothing here keeps the window thread from "
            "starting";
        return false;
    }
    return true;
}

}  // namespace e2e
