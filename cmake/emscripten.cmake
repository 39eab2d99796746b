# Builds hexstar for the browser with Debian's emscripten; the tests run under node, which the
# platform file names as the emulator. The page needs threads, and so a page served
# cross-origin isolated (packaging/web/README.txt).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# pkg-config would hand the build machine's .pc files (X11, Wayland, libpng) to a build for the
# browser: it finds none.
set(ENV{PKG_CONFIG_LIBDIR} "")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
