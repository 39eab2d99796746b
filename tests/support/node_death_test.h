// EXPECT_EXIT for the browser build's tests under node, where GoogleTest has no death tests (it
// cannot fork): the statement runs in a second node process of the same test program, started
// with the test's own filter, and the expectation judges that process's exit status and standard
// error as GoogleTest's would. The web preset includes this header ahead of every test source;
// elsewhere it is empty.
#pragma once

#include <gtest/gtest.h>

#if defined(__EMSCRIPTEN__) && !GTEST_HAS_DEATH_TEST

#include <string>

namespace testing {

// As GoogleTest's: a child process that ended with this exit status.
class ExitedWithCode {
  public:
    explicit ExitedWithCode(int code) : code_(code) {}
    bool operator()(int status) const { return status == code_; }

  private:
    int code_;
};

}  // namespace testing

namespace hexstar_test::node_death {

// Counts the expectations of the running test: the child runs the statement of its own one and
// passes over the others.
int next_index();

// Whether this process is a child, and whether it is the one of expectation `index`.
bool is_child();
bool is_child_of(int index);

// In the child: the statement came back instead of ending the process.
[[noreturn]] void statement_returned();

struct Outcome {
    bool started = false;
    int status = -1;
    std::string error_output;
};

// Runs the running test again in a child process, for expectation `index`.
Outcome run_child(int index);

// Whether the child's standard error contains a match of `pattern`.
bool error_output_matches(const Outcome& outcome, const char* pattern);

}  // namespace hexstar_test::node_death

#define EXPECT_EXIT(statement, predicate, regex)                                                \
    do {                                                                                        \
        const int hexstar_death_index = ::hexstar_test::node_death::next_index();               \
        if (::hexstar_test::node_death::is_child_of(hexstar_death_index)) {                     \
            statement;                                                                          \
            ::hexstar_test::node_death::statement_returned();                                   \
        }                                                                                       \
        if (!::hexstar_test::node_death::is_child()) {                                          \
            const ::hexstar_test::node_death::Outcome hexstar_death_outcome =                   \
                ::hexstar_test::node_death::run_child(hexstar_death_index);                     \
            EXPECT_TRUE(hexstar_death_outcome.started) << "the child could not be started";     \
            EXPECT_TRUE((predicate)(hexstar_death_outcome.status))                              \
                << "the child ended with status " << hexstar_death_outcome.status               \
                << "; its standard error:\n"                                                    \
                << hexstar_death_outcome.error_output;                                          \
            EXPECT_TRUE(                                                                        \
                ::hexstar_test::node_death::error_output_matches(hexstar_death_outcome, regex)) \
                << "the child's standard error does not match " << (regex) << ":\n"             \
                << hexstar_death_outcome.error_output;                                          \
        }                                                                                       \
    } while (false)

#endif
