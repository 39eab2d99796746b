// Sleep without the wait: the figure tests run main() as it is and only record the hold.
#include "sleep_double.h"

namespace test_support {

std::vector<unsigned long>& sleeps()
{
    static std::vector<unsigned long> recorded;
    return recorded;
}

}  // namespace test_support

void Sleep(unsigned long milliseconds)
{
    test_support::sleeps().push_back(milliseconds);
}
