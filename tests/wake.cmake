# The wake-up handshake between the drawing thread and the window thread, on real threads.
find_package(Threads REQUIRED)
add_executable(wake_test wake_test.cpp $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(wake_test PRIVATE test_support GTest::gtest_main Threads::Threads
    hexstar_warnings)
hexstar_discover_tests(wake_test)
