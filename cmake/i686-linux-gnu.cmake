# Cross-builds hexstar for 32-bit x86 Linux (Debian's i386) with Debian's cross
# compiler; the tests run under qemu-user (qemu-i386-static).
set(HEXSTAR_CROSS_TRIPLET i686-linux-gnu)
set(HEXSTAR_CROSS_MULTIARCH i386-linux-gnu)
set(HEXSTAR_CROSS_PROCESSOR i686)
set(HEXSTAR_CROSS_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
