# The X11 driver without a real X server: pixel values from a visual's masks, and a server that
# refuses the connection.
if(NOT TARGET graphics_window_x11)
    return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(x11_test_xcb REQUIRED IMPORTED_TARGET xcb xcb-shm)
add_executable(x11_test x11_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_window.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_connection.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_protocol.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_box.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/box_text.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/desktop_session.cpp)
target_include_directories(x11_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_BINARY_DIR}/graphics)
find_package(Threads REQUIRED)
target_link_libraries(x11_test PRIVATE PkgConfig::x11_test_xcb graphics_platform Threads::Threads
    GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(x11_test)
