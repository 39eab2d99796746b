# The Wayland driver's pure parts, without a compositor: the frame it draws itself, and how the
# picture and that frame lie on a surface.
if(NOT TARGET graphics_window_wayland)
    return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(wayland_test_client REQUIRED IMPORTED_TARGET wayland-client)
add_executable(wayland_frame_test wayland_frame_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_frame.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_shm.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_connection.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_registry.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_seat.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/desktop_session.cpp
    ${PROJECT_SOURCE_DIR}/graphics/platform/posix/process.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/font/font.cpp)
target_include_directories(wayland_frame_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_BINARY_DIR}/graphics)
target_link_libraries(wayland_frame_test PRIVATE graphics_wayland_protocols
    PkgConfig::wayland_test_client GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(wayland_frame_test)
