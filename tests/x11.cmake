# The X11 driver's pure parts, without an X server: pixel values from a visual's masks.
if(NOT TARGET graphics_window_x11)
    return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(x11_test_xcb REQUIRED IMPORTED_TARGET xcb xcb-shm)
add_executable(x11_test x11_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_window.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_connection.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/desktop_session.cpp)
target_include_directories(x11_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_BINARY_DIR}/graphics)
target_link_libraries(x11_test PRIVATE PkgConfig::x11_test_xcb GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(x11_test)
