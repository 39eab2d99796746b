# The X11 driver without a real X server: pixel values from a visual's masks, and a server that
# refuses the connection.
if(NOT TARGET graphics_window_x11)
    return()
endif()
add_executable(x11_test x11_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_xcb.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_window.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_connection.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_protocol.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_dial.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_box.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/box_text.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/desktop_session.cpp)
target_include_directories(x11_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_BINARY_DIR}/graphics)
find_package(Threads REQUIRED)
target_include_directories(x11_test SYSTEM PRIVATE
    $<TARGET_PROPERTY:graphics_window_x11,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(x11_test PRIVATE graphics_platform Threads::Threads ${CMAKE_DL_LIBS}
    GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(x11_test)

# libxcb loaded at run time, from the files a test names.
add_executable(x11_xcb_test x11_xcb_test.cpp ${PROJECT_SOURCE_DIR}/graphics/window/x11/x11_xcb.cpp)
target_include_directories(x11_xcb_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics support)
target_include_directories(x11_xcb_test SYSTEM PRIVATE
    $<TARGET_PROPERTY:graphics_window_x11,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(x11_xcb_test PRIVATE graphics_platform ${CMAKE_DL_LIBS} GTest::gtest_main
    hexstar_warnings)
hexstar_discover_tests(x11_xcb_test)
