// What the user is told of a failure: composed as printf composes it, cut short at the end of its
// buffer and never beyond it, and never needing memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "allocation_count.h"
#include "platform/failure.h"

namespace {

using bgi::platform::Failure;

TEST(Failure, IsEmptyUntilSet)
{
    const Failure failure;
    EXPECT_TRUE(failure.empty());
    EXPECT_STREQ(failure.text(), "");
}

TEST(Failure, SetComposesTheTextAndReturnsFalse)
{
    Failure failure;
    EXPECT_FALSE(
        failure.set("Cannot open display \"%s\": the X server there has no screen %d.", ":1", 2));
    EXPECT_STREQ(failure.text(), "Cannot open display \":1\": the X server there has no screen 2.");
    EXPECT_FALSE(failure.empty());
}

TEST(Failure, ASecondSetReplacesTheFirst)
{
    Failure failure;
    failure.set("%s", "a longer first reason");
    failure.set("%s", "second");
    EXPECT_STREQ(failure.text(), "second");
    failure.set("%s", "");
    EXPECT_TRUE(failure.empty());
}

TEST(Failure, ACopyCarriesTheText)
{
    Failure failure;
    failure.set("Out of memory.");
    const Failure copy = failure;
    failure.set("changed");
    EXPECT_STREQ(copy.text(), "Out of memory.");
}

// What lies after the failure in memory, to see that a long text stays inside its own.
struct Guarded {
    Failure failure;
    char after[64];
};

TEST(Failure, ALongerTextIsCutShortInsideTheBuffer)
{
    Guarded guarded;
    std::memset(guarded.after, '#', sizeof guarded.after);
    const std::string long_name(2 * sizeof(Failure), 'n');
    EXPECT_FALSE(guarded.failure.set("Cannot open display \"%s\": no X server answers there.",
                                     long_name.c_str()));
    const std::string text = guarded.failure.text();
    ASSERT_EQ(text.size(), sizeof(Failure) - 1) << "not cut at the buffer's end";
    EXPECT_EQ(text, ("Cannot open display \"" + long_name).substr(0, sizeof(Failure) - 1));
    EXPECT_EQ(std::string(guarded.after, sizeof guarded.after),
              std::string(sizeof guarded.after, '#'))
        << "written past the buffer";
}

TEST(Failure, SettingNeedsNoMemory)
{
    Failure failure;
    const std::string name(100, 'x');
    EXPECT_EQ(test_support::allocations_during([&] {
                  failure.set("Cannot connect to the Wayland compositor \"%s\": %s (%d).",
                              name.c_str(), "Too many open files", 24);
              }),
              0u);
}

}  // namespace
