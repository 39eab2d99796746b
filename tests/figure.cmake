# The figure as calls: the real main.cpp against a double that records every drawing call.
add_executable(figure_test figure_test.cpp support/figure_double.cpp
    $<TARGET_OBJECTS:hexstar_program>)
target_include_directories(figure_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics support)
target_link_libraries(figure_test PRIVATE GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(figure_test)
