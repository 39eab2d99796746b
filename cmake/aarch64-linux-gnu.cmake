# Cross-builds hexstar for 64-bit ARM Linux (Debian's arm64) with Debian's cross
# compiler; the tests run under qemu-user (qemu-aarch64-static).
set(HEXSTAR_CROSS_TRIPLET aarch64-linux-gnu)
set(HEXSTAR_CROSS_MULTIARCH aarch64-linux-gnu)
set(HEXSTAR_CROSS_PROCESSOR aarch64)
set(HEXSTAR_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
