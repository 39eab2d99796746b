# The Wayland driver's pure parts, without a compositor: the frame it draws itself, and how the
# picture and that frame lie on a surface.
if(NOT TARGET graphics_window_wayland)
    return()
endif()
add_executable(wayland_frame_test wayland_frame_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_frame.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_shm.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_client.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_connection.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_registry.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_seat.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/desktop_session.cpp
    ${PROJECT_SOURCE_DIR}/graphics/platform/posix/process.cpp
    ${PROJECT_SOURCE_DIR}/graphics/platform/posix/poll_wait.cpp
    ${PROJECT_SOURCE_DIR}/graphics/platform/posix/pipe_signal.cpp
    ${PROJECT_SOURCE_DIR}/graphics/platform/posix/system_words.cpp
    ${PROJECT_SOURCE_DIR}/graphics/platform/shown_text.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/font/font.cpp)
target_include_directories(wayland_frame_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_BINARY_DIR}/graphics)
target_link_libraries(wayland_frame_test PRIVATE graphics_wayland_protocols ${CMAKE_DL_LIBS}
    GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(wayland_frame_test)

# libwayland-client loaded at run time, from the files a test names.
add_executable(wayland_client_test wayland_client_test.cpp
    ${PROJECT_SOURCE_DIR}/graphics/window/wayland/wayland_client.cpp)
target_include_directories(wayland_client_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(wayland_client_test PRIVATE graphics_platform graphics_wayland_protocols
    ${CMAKE_DL_LIBS} GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(wayland_client_test)
