# The public drawing calls over the double of the window seam. A process has one window at most,
# and the calls without one end the process: those live in an executable that never opens one.
add_executable(graphics_test graphics_test.cpp $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(graphics_test PRIVATE test_support GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(graphics_test)

add_executable(graphics_no_window_test graphics_no_window_test.cpp $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(graphics_no_window_test PRIVATE test_support GTest::gtest_main
    hexstar_warnings)
hexstar_discover_tests(graphics_no_window_test)
