/*
 * Stands in for the window functions without opening a window: each call is recorded in one shared
 * double, whose settings decide what the calls report. capture() turns a surface into an RGB
 * picture through the palette.
 */
#include "window_double.h"

#include "palette.h"

namespace test_support {

WindowDouble& window_double()
{
    static WindowDouble instance;
    return instance;
}

Image capture(const bgi::Surface& surface)
{
    Image image = make_image(surface.width(), surface.height());
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            // The mask keeps the palette index within 0 to 15.
            const bgi::Rgb& rgb = bgi::palette[surface.pixel(x, y) & 15u];
            std::uint8_t* out = image.at(x, y);
            out[0] = rgb.r;
            out[1] = rgb.g;
            out[2] = rgb.b;
        }
    }
    return image;
}

}  // namespace test_support

namespace bgi {

bool window_open(const WindowOptions& options, Surface& surface, WakeFlag& wake,
                 platform::Failure& failure) noexcept
{
    auto& fake = test_support::window_double();
    // Recorded before the failure check, so refused attempts count as well.
    fake.opened.push_back(options);
    if (fake.fail_open) {
        return failure.set("%s", fake.open_error.c_str());
    }
    // Only addresses are kept, so both objects must outlive their use through the double.
    fake.surface = &surface;
    fake.wake = &wake;
    return true;
}

bool window_wake() noexcept
{
    auto& fake = test_support::window_double();
    ++fake.wakes;
    return fake.wakes_can_post;
}

void window_swap() noexcept
{
    ++test_support::window_double().swaps;
}

bool window_show_error(const char* message) noexcept
{
    auto& fake = test_support::window_double();
    fake.errors_shown.emplace_back(message);
    return fake.boxes_can_show;
}

}  // namespace bgi
