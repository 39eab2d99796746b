# The "Error" box's words, which the X11 and Wayland drivers lay out alike.
if(NOT TARGET graphics_window_box_text)
    return()
endif()
add_executable(box_text_test box_text_test.cpp $<TARGET_OBJECTS:graphics_window_box_text>)
target_include_directories(box_text_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(box_text_test PRIVATE GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(box_text_test)
