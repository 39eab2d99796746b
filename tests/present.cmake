# From the surface to a framebuffer: damaged tiles to merged rectangles, palette to pixels.
add_executable(present_test present_test.cpp $<TARGET_OBJECTS:graphics_present>
    $<TARGET_OBJECTS:graphics_core>)
target_include_directories(present_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_SOURCE_DIR}/graphics/window)
target_link_libraries(present_test PRIVATE test_support GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(present_test)
