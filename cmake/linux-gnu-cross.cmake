# Shared by the Linux cross toolchains (aarch64-linux-gnu.cmake and its siblings), each of which
# sets HEXSTAR_CROSS_TRIPLET (the compilers' prefix), HEXSTAR_CROSS_MULTIARCH (Debian's directory
# name for the architecture's libraries, which for i386 is not the compilers' i686),
# HEXSTAR_CROSS_PROCESSOR and HEXSTAR_CROSS_QEMU first. Debian's cross compilers build against the
# target's multiarch packages (libpng-dev:arm64 and the like), which live beside the build
# machine's own, under /usr/lib/<multiarch> and /usr/include/<multiarch>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${HEXSTAR_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${HEXSTAR_CROSS_MULTIARCH})

set(CMAKE_C_COMPILER ${HEXSTAR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HEXSTAR_CROSS_TRIPLET}-g++)

# The target's libraries, headers and CMake packages are searched for in the multiarch
# directories of the build machine's root (CMAKE_LIBRARY_ARCHITECTURE puts lib/<multiarch>
# first); programs (wayland-scanner) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files and the architecture-independent ones, never the build
# machine's (/usr/lib/x86_64-linux-gnu/pkgconfig), whatever the caller's PKG_CONFIG_PATH says.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${HEXSTAR_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# The tests run under qemu-user on the build machine's root, so the program's loader and
# libraries are the multiarch ones it was linked against. (qemu's -L /usr/<triplet> would pair
# the cross toolchain's loader with the newer multiarch libc, which breaks pthread_create.)
find_program(HEXSTAR_CROSS_EMULATOR ${HEXSTAR_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(NOT HEXSTAR_CROSS_EMULATOR)
    message(FATAL_ERROR "${HEXSTAR_CROSS_QEMU} not found: the ${HEXSTAR_CROSS_PROCESSOR} tests "
        "run under it (qemu-user-static; scripts/setup --tests)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${HEXSTAR_CROSS_EMULATOR})
