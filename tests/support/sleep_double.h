#pragma once

#include <vector>

namespace test_support {

// Every Sleep call made so far, in milliseconds.
std::vector<unsigned long>& sleeps();

}  // namespace test_support
