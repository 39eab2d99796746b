# Below the window systems: what the user is told of a failure, on every system; on POSIX systems
# the system's words for an errno value, SIGPIPE under the layer's own writes, and the Linux
# drivers' wake.
add_executable(failure_test failure_test.cpp support/allocation_count.cpp)
target_include_directories(failure_test PRIVATE support)
target_link_libraries(failure_test PRIVATE graphics_platform GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(failure_test)

# Outside text (a display's name, an X server's reason) as every driver shows it.
add_executable(shown_text_test shown_text_test.cpp support/allocation_count.cpp)
target_include_directories(shown_text_test PRIVATE support)
target_link_libraries(shown_text_test PRIVATE graphics_platform GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(shown_text_test)

if(WIN32 OR EMSCRIPTEN)
    return()
endif()
add_executable(system_words_test system_words_test.cpp support/allocation_count.cpp)
target_include_directories(system_words_test PRIVATE support)
target_link_libraries(system_words_test PRIVATE graphics_platform GTest::gtest_main
    hexstar_warnings)
hexstar_discover_tests(system_words_test)

if(TARGET graphics_window_event_wake)
    add_executable(event_wake_test event_wake_test.cpp
        $<TARGET_OBJECTS:graphics_window_event_wake>)
    target_include_directories(event_wake_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
    target_link_libraries(event_wake_test PRIVATE graphics_platform GTest::gtest_main
        hexstar_warnings)
    hexstar_discover_tests(event_wake_test)
endif()

# Waits on descriptors that signals interrupt.
add_executable(poll_wait_test poll_wait_test.cpp)
target_link_libraries(poll_wait_test PRIVATE graphics_platform GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(poll_wait_test)

add_executable(pipe_signal_test pipe_signal_test.cpp)
target_link_libraries(pipe_signal_test PRIVATE graphics_platform Threads::Threads GTest::gtest_main
    hexstar_warnings)
hexstar_discover_tests(pipe_signal_test)
