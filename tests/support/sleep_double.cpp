// Sleep without the wait: the figure tests run main() as it is and only record the hold.
#include "sleep_double.h"

#include "sleep_hook.h"

namespace test_support {

std::vector<unsigned long>& sleeps()
{
    static std::vector<unsigned long> recorded;
    return recorded;
}

}  // namespace test_support

namespace {

void record_sleep(unsigned long milliseconds)
{
    test_support::sleeps().push_back(milliseconds);
}

}  // namespace

HEXSTAR_SLEEP_DOUBLE(record_sleep)
