# From the surface to a framebuffer: damaged tiles to merged rectangles, palette to pixels.
add_executable(present_test present_test.cpp $<TARGET_OBJECTS:graphics_present>
    $<TARGET_OBJECTS:graphics_core>)
target_include_directories(present_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics
    ${PROJECT_SOURCE_DIR}/graphics/window)
target_link_libraries(present_test PRIVATE test_support GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(present_test)

# The nearest-neighbour map both scaling drivers draw a picture at a display's scale with.
add_executable(pixel_scale_test pixel_scale_test.cpp)
target_include_directories(pixel_scale_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(pixel_scale_test PRIVATE GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(pixel_scale_test)
