/*
 * Carries the surface's damage through held tiles into the driver's framebuffer and puts the
 * changed rectangles on screen. prepare_first either fills the framebuffer black or marks it
 * stale; while it is stale, the first present that finds something drawn copies the whole surface,
 * and later presents copy only held tiles.
 */
#include "window/presenter.h"

#include <utility>

#include "surface.h"

namespace bgi {

Presenter::Presenter(const backend::Driver& driver, Surface& surface, const backend::Opened& opened,
                     HeldTiles held, std::vector<backend::Rect> rects) noexcept
    : driver_(driver),
      surface_(surface),
      opened_(opened),
      held_(std::move(held)),
      rects_(std::move(rects))
{
}

void Presenter::prepare_first() noexcept
{
    if (opened_.starts_black) {
        framebuffer_stale_ = true;
        return;
    }
    fill(driver_.framebuffer(), surface_.width(), surface_.height(), opened_.colors[0]);
}

bool Presenter::take_new_damage() noexcept
{
    const bool found = take_damage(surface_, held_);
    // Tiles taken by an earlier call stay held until a present, so finding nothing new must not
    // clear the flag.
    holding_ = holding_ || found;
    return found;
}

void Presenter::present() noexcept
{
    const backend::Rect all{0, 0, surface_.width(), surface_.height()};
    const backend::Framebuffer framebuffer = driver_.framebuffer();
    if (framebuffer_stale_) {
        // Until something is drawn, the window system's own black is the whole picture.
        if (!holding_ && !surface_.any_damage()) {
            return;
        }
        // A full copy, since prepare_first left this framebuffer unfilled: damaged tiles alone
        // would leave the other pixels unwritten.
        copy_all(surface_, framebuffer, opened_.colors, held_);
        framebuffer_stale_ = false;
        holding_ = false;
        driver_.show(&all, 1);
        return;
    }
    // What was drawn since the damage was taken goes out too: its tiles are taken again here.
    take_damage(surface_, held_);
    // copy_held appends, so the last present's rectangles must go first; clearing keeps the
    // capacity.
    rects_.clear();
    copy_held(surface_, framebuffer, opened_.colors, held_, rects_);
    holding_ = false;
    if (!rects_.empty()) {
        driver_.show(rects_.data(), rects_.size());
    }
}

void Presenter::expose() noexcept
{
    if (framebuffer_stale_) {
        return;
    }
    const backend::Rect all{0, 0, surface_.width(), surface_.height()};
    driver_.show(&all, 1);
}

}  // namespace bgi
