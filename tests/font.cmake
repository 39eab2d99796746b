# The layer's own bitmap font, which the Wayland driver draws its text with; it has no platform
# dependency, so it is tried in every build.
add_executable(font_test font_test.cpp ${PROJECT_SOURCE_DIR}/graphics/window/font/font.cpp)
target_include_directories(font_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(font_test PRIVATE GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(font_test)
