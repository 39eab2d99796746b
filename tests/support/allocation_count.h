// How many times the global operator new runs while a call runs: the test program that links
// allocation_count.cpp counts them all, on every thread.
#pragma once

#include <cstddef>

namespace test_support {

void start_counting_allocations() noexcept;
// The allocations since start_counting_allocations().
std::size_t allocations_counted() noexcept;

template <typename Call>
std::size_t allocations_during(Call&& call)
{
    start_counting_allocations();
    call();
    return allocations_counted();
}

}  // namespace test_support
