# The surface: its exact clipped line walk against a reference walk, and its tile damage, taken
# by a second thread too.
find_package(Threads REQUIRED)
add_executable(surface_test surface_test.cpp $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(surface_test PRIVATE test_support GTest::gtest_main Threads::Threads
    hexstar_warnings)
hexstar_discover_tests(surface_test)
