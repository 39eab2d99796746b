// What the window shows, kept in step with the surface: the framebuffer of the opened window,
// written from the surface's damage and put on screen. Window thread only, from the moment the
// window is open.
#pragma once

#include <vector>

#include "window/backend.h"

namespace bgi {

class Surface;

class Presenter {
  public:
    Presenter(const backend::Driver& driver, Surface& surface,
              const backend::Opened& opened) noexcept;

    // Before the window is shown. With `system_shows_black` the window system shows the window
    // black by itself, and the framebuffer is filled at the first present, off the caller's
    // path; otherwise it is filled black now and shown at show_first().
    void prepare_first(bool system_shows_black) noexcept;
    // Right after the window is shown.
    void show_first() noexcept;

    // Writes the surface's damage into the framebuffer and shows the rectangles it covers.
    void present() noexcept;
    // Shows the framebuffer again as it is.
    void expose() noexcept;
    // Writes every pixel again, into a framebuffer the window system has replaced, and shows it.
    void refill() noexcept;

  private:
    void copy_all() noexcept;

    const backend::Driver& driver_;
    Surface& surface_;
    backend::Opened opened_;
    std::vector<backend::Rect> rects_;
    bool framebuffer_stale_ = false;  // the framebuffer does not yet hold the surface
};

}  // namespace bgi
