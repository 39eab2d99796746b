# Cross-builds hexstar for 32-bit ARM Linux with hardware floating point (Debian's armhf) with Debian's cross
# compiler; the tests run under qemu-user (qemu-arm-static).
set(HEXSTAR_CROSS_TRIPLET arm-linux-gnueabihf)
set(HEXSTAR_CROSS_MULTIARCH arm-linux-gnueabihf)
set(HEXSTAR_CROSS_PROCESSOR armv7l)
set(HEXSTAR_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
