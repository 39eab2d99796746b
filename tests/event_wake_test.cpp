// The Linux drivers' wake: posts are taken together, a full counter still counts a post, and a
// wake that cannot be made says why.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "window/event_wake.h"

namespace {

using bgi::backend::EventWake;

class EventWakeTest : public testing::Test {
  protected:
    void SetUp() override
    {
        bgi::platform::Failure failure;
        ASSERT_TRUE(wake.open(failure)) << failure.text();
    }
    void TearDown() override { wake.close(); }

    EventWake wake;
};

TEST_F(EventWakeTest, PostsAreTakenOnceTogether)
{
    EXPECT_FALSE(wake.take()) << "a wake nobody posted";
    EXPECT_TRUE(wake.post());
    EXPECT_TRUE(wake.post());
    EXPECT_TRUE(wake.take());
    EXPECT_FALSE(wake.take()) << "the second post was taken twice";
}

// The counter holds at most 0xfffffffffffffffe: a post then finds wakes not yet taken, and this
// one is among them.
TEST_F(EventWakeTest, APostToAFullCounterCountsAsPosted)
{
    const std::uint64_t most = 0xfffffffffffffffe;
    ASSERT_EQ(write(wake.fd, &most, sizeof most), static_cast<ssize_t>(sizeof most));
    EXPECT_TRUE(wake.post());
    EXPECT_TRUE(wake.take());
    EXPECT_FALSE(wake.take());
    EXPECT_TRUE(wake.post()) << "the counter did not empty";
    EXPECT_TRUE(wake.take());
}

TEST(EventWake, APostThatCannotBeWrittenFails)
{
    const EventWake closed;
    EXPECT_FALSE(closed.post());
    EXPECT_FALSE(closed.take());
}

// No descriptor left for it: the step is named, and the limit said to be the process's.
[[noreturn]] void open_without_descriptors()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NOFILE, &none);
    EventWake wake;
    bgi::platform::Failure failure;
    const bool opened = wake.open(failure);
    std::fprintf(stderr, "[%s] %s\n", failure.text(), opened ? "opened" : "not opened");
    std::_Exit(0);  // nothing at exit: a sanitizer's end-of-run check needs descriptors
}

TEST(EventWakeDeathTest, OneThatCannotBeMadeSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, HEXSTAR_DEATH_TEST_STYLE);
    EXPECT_EXIT(open_without_descriptors(), testing::ExitedWithCode(0),
                "\\[The window's wake-up could not be made: the process has reached a limit "
                "\\(Too many open files\\)\\.\\] not opened");
}

}  // namespace
