# The window thread's life over a double of a window system: the real public calls, the real
# host on its own thread, and a backend that only records.
find_package(Threads REQUIRED)
add_library(backend_double STATIC support/backend_double.cpp)
target_include_directories(backend_double PUBLIC support ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_SOURCE_DIR}/graphics/window)
target_link_libraries(backend_double PRIVATE hexstar_warnings)

add_executable(host_test host_test.cpp $<TARGET_OBJECTS:graphics_host>
    $<TARGET_OBJECTS:graphics_present> $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(host_test PRIVATE backend_double GTest::gtest_main Threads::Threads
    hexstar_warnings)
hexstar_discover_tests(host_test)

# On Linux, which window system the desktop session offers.
if(TARGET graphics_window_session)
    add_executable(desktop_session_test desktop_session_test.cpp
        $<TARGET_OBJECTS:graphics_window_session>)
    target_include_directories(desktop_session_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
    target_link_libraries(desktop_session_test PRIVATE GTest::gtest_main hexstar_warnings)
    hexstar_discover_tests(desktop_session_test)
endif()

# The pacing rule on its own, over a clock the test sets.
add_executable(pacer_test pacer_test.cpp $<TARGET_OBJECTS:graphics_host>
    $<TARGET_OBJECTS:graphics_present> $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(pacer_test PRIVATE backend_double GTest::gtest_main Threads::Threads
    hexstar_warnings)
hexstar_discover_tests(pacer_test)
