/*
 * Asks the drivers in turn until one does not decline, keeping only the latest refusal.
 */
#include "window/driver_choice.h"

namespace bgi {

const backend::Driver* choose_driver(std::span<const backend::Driver* const> drivers,
                                     std::string& error) noexcept
{
    const char* reason = nullptr;
    for (const backend::Driver* driver : drivers) {
        reason = driver->declines();
        if (reason == nullptr) {
            return driver;
        }
    }
    // Still null only when `drivers` is empty, since a null answer returns above.
    error = reason != nullptr ? reason : "No window system is available.";
    return nullptr;
}

}  // namespace bgi
