// The system's words for an errno value: whose limit it was, and the system's own text.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "allocation_count.h"
#include "memory_limits.h"
#include "platform/system_words.h"

namespace {

using bgi::platform::Making;
using bgi::platform::system_words;

struct WordsCase {
    const char* name;
    int code;
    Making making;
    bool memory_limited;
    const char* words;
};

void PrintTo(const WordsCase& c, std::ostream* out)
{
    *out << c.name;
}

class SystemWords : public testing::TestWithParam<WordsCase> {};

TEST_P(SystemWords, SayWhoseLimitItWas)
{
    const WordsCase& c = GetParam();
    EXPECT_STREQ(system_words(c.code, c.making, c.memory_limited).text, c.words);
}

// They are wanted most where memory has run out.
TEST_P(SystemWords, NeedNoMemory)
{
    const WordsCase& c = GetParam();
    EXPECT_EQ(test_support::allocations_during([&c] {
                  static_cast<void>(system_words(c.code, c.making, c.memory_limited));
                  static_cast<void>(system_words(c.code, c.making));
              }),
              0u);
}

constexpr Making resource = Making::resource;
constexpr Making thread = Making::thread;

INSTANTIATE_TEST_SUITE_P(
    Posix, SystemWords,
    testing::Values(
        // Descriptors: EMFILE counts the process's, ENFILE the system's, whatever memory does.
        WordsCase{"EmfileUnlimited", EMFILE, resource, false,
                  "the process has reached a limit (Too many open files)"},
        WordsCase{"EmfileLimited", EMFILE, resource, true,
                  "the process has reached a limit (Too many open files)"},
        WordsCase{"EnfileUnlimited", ENFILE, resource, false,
                  "the system has reached a limit (Too many open files in system)"},
        WordsCase{"EnfileLimited", ENFILE, resource, true,
                  "the system has reached a limit (Too many open files in system)"},
        // Memory and threads: the process's own limit where it has one, else the system's.
        WordsCase{"EnomemUnlimited", ENOMEM, resource, false,
                  "the system has reached a limit (Cannot allocate memory)"},
        WordsCase{"EnomemLimited", ENOMEM, resource, true,
                  "the process has reached a limit (Cannot allocate memory)"},
        WordsCase{"EagainThreadUnlimited", EAGAIN, thread, false,
                  "the system has reached a limit (Resource temporarily unavailable)"},
        WordsCase{"EagainThreadLimited", EAGAIN, thread, true,
                  "the process has reached a limit (Resource temporarily unavailable)"},
        // No limit: the system's text alone.
        WordsCase{"EagainElsewhere", EAGAIN, resource, true, "Resource temporarily unavailable"},
        WordsCase{"Eacces", EACCES, resource, true, "Permission denied"},
        WordsCase{"EinvalThread", EINVAL, thread, false, "Invalid argument"},
        // A code the system has no text for: the C library's own words, as strerror gives them.
        WordsCase{"Unknown", 123456, resource, false, "Unknown error 123456"}),
    [](const testing::TestParamInfo<WordsCase>& tested) { return std::string(tested.param.name); });

// Whether memory has a limit of the process's own is read from the process's limits: a child
// process sets them and prints the words it is given for ENOMEM.
[[noreturn]] void print_memory_words(bool limited)
{
    for (const int kind : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        getrlimit(kind, &limit);
        if (limited && kind == RLIMIT_DATA) {
            // Far above what the process uses, sanitizers' reservations included: 2^50 bytes,
            // or half the range of a 32-bit rlim_t.
            constexpr rlim_t far_above =
                sizeof(rlim_t) > 4 ? static_cast<rlim_t>(1ull << 50) : rlim_t{1} << 31;
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? far_above : limit.rlim_max;
        } else if (!limited) {
            limit.rlim_cur = limit.rlim_max;
        }
        setrlimit(kind, &limit);
    }
    std::fprintf(stderr, "[%s]\n", system_words(ENOMEM).text);
    std::_Exit(0);
}

bool memory_limit_can_be_lifted()
{
    for (const int kind : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(kind, &limit) != 0 || limit.rlim_max != RLIM_INFINITY) {
            return false;
        }
    }
    return true;
}

TEST(SystemWordsDeathTest, MemoryIsTheProcesssLimitUnderOneOfItsOwn)
{
    if (!test_support::memory_limits_take_effect()) {
        GTEST_SKIP() << "memory limits the process sets take no effect here (qemu-user)";
    }
    GTEST_FLAG_SET(death_test_style, HEXSTAR_DEATH_TEST_STYLE);
    EXPECT_EXIT(print_memory_words(true), testing::ExitedWithCode(0),
                "\\[the process has reached a limit \\(Cannot allocate memory\\)\\]");
}

TEST(SystemWordsDeathTest, MemoryIsTheSystemsLimitWithoutOne)
{
    if (!memory_limit_can_be_lifted()) {
        GTEST_SKIP() << "this process's memory has a hard limit it cannot lift";
    }
    GTEST_FLAG_SET(death_test_style, HEXSTAR_DEATH_TEST_STYLE);
    EXPECT_EXIT(print_memory_words(false), testing::ExitedWithCode(0),
                "\\[the system has reached a limit \\(Cannot allocate memory\\)\\]");
}

}  // namespace
