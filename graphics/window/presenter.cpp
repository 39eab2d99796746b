/*
 * Keeps the framebuffer in step with the surface through the driver's calls. framebuffer_stale_
 * ties the methods together: prepare_first sets it when the system paints the black, and while it
 * holds, present goes through expose, which copies the whole surface once there is damage. Only a
 * copy that got a framebuffer clears it; from then on present sends just the damaged rectangles.
 */
#include "window/presenter.h"

#include "surface.h"
#include "window/present.h"

namespace bgi {

Presenter::Presenter(const backend::Driver& driver, Surface& surface,
                     const backend::Opened& opened) noexcept
    : driver_(driver), surface_(surface), opened_(opened)
{
    // The most rectangles one present can show; reserved now so that presents never allocate.
    rects_.reserve(static_cast<std::size_t>(surface_.tiles_x() * surface_.tiles_y()));
}

void Presenter::prepare_first(bool system_shows_black) noexcept
{
    if (system_shows_black) {
        framebuffer_stale_ = true;
        return;
    }
    if (const backend::Framebuffer framebuffer = driver_.framebuffer()) {
        fill(framebuffer, opened_.colors[0]);
    }
}

void Presenter::show_first() noexcept
{
    if (!framebuffer_stale_) {
        driver_.show_all();
    }
}

void Presenter::present() noexcept
{
    if (framebuffer_stale_) {
        expose();
        return;
    }
    // Asked for before any tile is taken: without a framebuffer the damage stays marked for a
    // later present.
    const backend::Framebuffer framebuffer = driver_.framebuffer();
    if (!framebuffer) {
        return;
    }
    // Clearing keeps the capacity the constructor reserved.
    rects_.clear();
    copy_damage(surface_, framebuffer, opened_.colors, rects_);
    if (!rects_.empty()) {
        driver_.show(rects_.data(), rects_.size());
    }
}

void Presenter::expose() noexcept
{
    if (framebuffer_stale_) {
        // Until something is drawn, the window system's own black is the whole picture.
        if (!surface_.any_damage()) {
            return;
        }
        copy_all();
    }
    driver_.show_all();
}

void Presenter::refill() noexcept
{
    copy_all();
    driver_.show_all();
}

void Presenter::copy_all() noexcept
{
    if (const backend::Framebuffer framebuffer = driver_.framebuffer()) {
        bgi::copy_all(surface_, framebuffer, opened_.colors);
        framebuffer_stale_ = false;
    }
}

}  // namespace bgi
