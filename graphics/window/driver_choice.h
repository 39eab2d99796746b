// Which window system serves the session: the first driver, in the build's order, that does not
// decline it.
#pragma once

#include <span>
#include <string>

#include "window/backend.h"

namespace bgi {

// The first of `drivers` that serves the session; null when none does, with the reason the last
// one gave in `error` (the build's last resort speaks for all).
const backend::Driver* choose_driver(std::span<const backend::Driver* const> drivers,
                                     std::string& error) noexcept;

}  // namespace bgi
