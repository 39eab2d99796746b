# The surface: its exact clipped line walk against a reference walk, and its tile damage.
add_executable(surface_test surface_test.cpp $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(surface_test PRIVATE test_support GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(surface_test)
