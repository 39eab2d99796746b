// What the window shows, kept in step with the surface: the framebuffer of the opened window,
// written from the surface's damage and put on screen. Window thread only, from the moment the
// window is open.
#pragma once

#include <vector>

#include "window/backend.h"
#include "window/present.h"

namespace bgi {

class Surface;

class Presenter {
  public:
    // `held` and `rects` come sized for the surface's tiles, so that presents never allocate.
    Presenter(const backend::Driver& driver, Surface& surface, const backend::Opened& opened,
              HeldTiles held, std::vector<backend::Rect> rects) noexcept;

    // Before the window is shown: the framebuffer filled black, unless the window system shows
    // the window black by itself until the first present fills it.
    void prepare_first() noexcept;

    // Takes the surface's new damage, to be presented; true when there was any.
    bool take_new_damage() noexcept;
    // Whether damage is held, or the framebuffer has yet to be filled and something was drawn.
    bool holding() const noexcept { return holding_; }

    // While the driver is ready: writes what is held into the framebuffer and shows it.
    void present() noexcept;
    // While the driver is ready: shows the framebuffer again as it is, as the window system
    // asked; nothing while the window system's own black still stands for it.
    void expose() noexcept;

  private:
    const backend::Driver& driver_;
    Surface& surface_;
    backend::Opened opened_;
    HeldTiles held_;
    std::vector<backend::Rect> rects_;
    bool holding_ = false;
    bool framebuffer_stale_ = false;  // the framebuffer does not yet hold the surface
};

}  // namespace bgi
