// Which of the build's window drivers serves the session: the first in order that does not
// decline; when all decline, the last one's reason is the user's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/driver_choice.h"

namespace {

using bgi::backend::Driver;

const char* serves() noexcept
{
    return nullptr;
}
const char* no_x() noexcept
{
    return "no X display";
}
const char* no_display() noexcept
{
    return "No display is available.";
}

// Only a name and an answer: choosing never calls anything else.
Driver answering(const char* name, const char* (*declines)() noexcept)
{
    Driver driver{};
    driver.name = name;
    driver.declines = declines;
    return driver;
}

const Driver x11 = answering("x11", no_x);
const Driver x11_serving = answering("x11", serves);
const Driver wayland = answering("wayland", no_display);
const Driver wayland_serving = answering("wayland", serves);

struct Choice {
    const char* name;
    std::vector<const Driver*> drivers;
    const char* chosen;  // null: none
    std::string error;
};

class DriverChoice : public testing::TestWithParam<Choice> {};

TEST_P(DriverChoice, TheFirstThatServesIsChosenElseTheLastReasonIsGiven)
{
    const Choice& choice = GetParam();
    std::string error;
    const Driver* chosen = bgi::choose_driver(choice.drivers, error);
    if (choice.chosen == nullptr) {
        EXPECT_EQ(chosen, nullptr);
    } else {
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen->name, choice.chosen);
    }
    EXPECT_EQ(error, choice.error);
}

INSTANTIATE_TEST_SUITE_P(
    Host, DriverChoice,
    testing::Values(
        Choice{"FirstServes", {&x11_serving, &wayland_serving}, "x11", ""},
        Choice{"OnlyTheSecondServes", {&x11, &wayland_serving}, "wayland", ""},
        Choice{"NoneServes", {&x11, &wayland}, nullptr, "No display is available."},
        Choice{"NoneServesInAnotherOrder", {&wayland, &x11}, nullptr, "no X display"},
        Choice{"NoDrivers", {}, nullptr, "No window system is available."}),
    [](const testing::TestParamInfo<Choice>& tested) { return tested.param.name; });

}  // namespace
