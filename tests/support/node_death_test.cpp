#include "node_death_test.h"

#if defined(__EMSCRIPTEN__) && !GTEST_HAS_DEATH_TEST

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

// The JavaScript below is left as it is written: clang-format would take it for C++.
// clang-format off

// The child's expectation, from the environment node was started with (the module's own
// environment is a fixed one of emscripten's); -1 in the parent.
EM_JS(int, hexstar_death_child_index, (), {
    const index = process.env["HEXSTAR_NODE_DEATH_INDEX"];
    return index === undefined ? -1 : Number(index);
});

// Runs this test program again under node, for the one test `filter` names and expectation
// `index`, its standard error written (cut at `capacity` bytes) to `error` and its length to
// *error_length; returns the exit status, or -1 when it did not start or ended by a signal.
EM_JS(int, hexstar_death_run_child,
      (const char* filter, int filter_length, int index, char* error, int capacity,
       int* error_length),
      {
          const childProcess = require("child_process");
          const decoded = new TextDecoder().decode(HEAPU8.slice(filter, filter + filter_length));
          // This runs on a worker, whose script is emscripten 3.1.6's X.worker.js beside the
          // test program's X.js (later versions start workers from X.js itself).
          const script = process.argv[1];
          const program = script.endsWith(".worker.js") ? script.slice(0, -10) + ".js" : script;
          const environment = Object.assign({}, process.env);
          environment["HEXSTAR_NODE_DEATH_INDEX"] = String(index);
          const run = childProcess.spawnSync(
              process.execPath, process.execArgv.concat([ program, "--gtest_filter=" + decoded ]),
              {env : environment, stdio : [ "ignore", "ignore", "pipe" ]});
          const output = run.stderr ? run.stderr.subarray(0, capacity) : new Uint8Array(0);
          HEAPU8.set(output, error);
          HEAP32[error_length >> 2] = output.length;
          return run.status === null ? -1 : run.status;
      });

// clang-format on

namespace {

std::string running_test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

namespace hexstar_test::node_death {

int next_index()
{
    static std::string test;
    static int count = 0;
    const std::string running = running_test_name();
    if (running != test) {
        test = running;
        count = 0;
    }
    return count++;
}

bool is_child()
{
    static const int index = hexstar_death_child_index();
    return index >= 0;
}

bool is_child_of(int index)
{
    return is_child() && hexstar_death_child_index() == index;
}

void statement_returned()
{
    std::fprintf(stderr, "the statement returned instead of ending the process\n");
    std::fflush(stderr);
    std::_Exit(70);
}

Outcome run_child(int index)
{
    const std::string filter = running_test_name();
    std::vector<char> error(64 * 1024);
    int error_length = 0;
    Outcome outcome;
    outcome.status =
        hexstar_death_run_child(filter.c_str(), static_cast<int>(filter.size()), index,
                                error.data(), static_cast<int>(error.size()), &error_length);
    outcome.started = outcome.status >= 0;
    outcome.error_output.assign(error.data(), static_cast<std::size_t>(error_length));
    return outcome;
}

bool error_output_matches(const Outcome& outcome, const char* pattern)
{
    // POSIX extended, as GoogleTest's death tests read their patterns on Linux, where an empty
    // one matches anything.
    if (*pattern == '\0') {
        return true;
    }
    return std::regex_search(outcome.error_output, std::regex(pattern, std::regex::extended));
}

}  // namespace hexstar_test::node_death

#endif
