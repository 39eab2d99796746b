// The global operator new and delete of a test program that counts allocations. The array,
// nothrow and sized forms of the standard library call these.
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> counted{0};

}  // namespace

namespace test_support {

void start_counting_allocations() noexcept
{
    counted.store(0, std::memory_order_relaxed);
}

std::size_t allocations_counted() noexcept
{
    return counted.load(std::memory_order_relaxed);
}

}  // namespace test_support

void* operator new(std::size_t size)
{
    counted.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
