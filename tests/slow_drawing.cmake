# End-to-end tests of the window while drawing goes on: slow_star draws main.cpp's star over a
# few seconds, so that new drawing keeps arriving while a present is on its way, and the tests
# read the window back many times meanwhile, on X11 (Xvfb at depths 24 and 16, with and without
# MIT-SHM, a busy server, a window manager that misses the first map) and on Wayland (headless
# weston at scales 1 and 2, cage). Each test starts its own servers, as e2e.cmake's do, on the
# same harness and with the same tools.
if(WIN32)
    return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(slow_drawing_xcb IMPORTED_TARGET xcb xcb-damage)
if(NOT slow_drawing_xcb_FOUND)
    message(FATAL_ERROR "the slow-drawing tests need xcb's DAMAGE part (libxcb-damage0-dev; "
                        "scripts/setup --tests)")
endif()

# main.cpp once more, its entry point and its line() and Sleep() calls renamed to slow_star's
# own, which pace the drawing and set the hold.
add_library(slow_star_figure OBJECT ${PROJECT_SOURCE_DIR}/main.cpp)
target_compile_definitions(slow_star_figure PRIVATE
    main=slow_star_figure line=slow_star_line Sleep=slow_star_hold)
target_include_directories(slow_star_figure PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(slow_star_figure PRIVATE hexstar_warnings)
add_executable(slow_star e2e/slow_star.cpp $<TARGET_OBJECTS:slow_star_figure>)
target_link_libraries(slow_star PRIVATE graphics hexstar_warnings)

# What each pixel shows as the star is drawn: main.cpp's calls, recorded by the figure double,
# walked by the layer's own surface; and how a run of slow_star is started and judged.
add_library(slow_drawing_checks STATIC e2e/slow_history.cpp e2e/slow_run.cpp
    support/figure_double.cpp ${PROJECT_SOURCE_DIR}/graphics/surface.cpp
    $<TARGET_OBJECTS:hexstar_program>)
target_include_directories(slow_drawing_checks PUBLIC e2e support ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(slow_drawing_checks PUBLIC e2e_hexstar_run PRIVATE hexstar_warnings)
target_compile_definitions(slow_drawing_checks PRIVATE SLOW_STAR_PATH="$<TARGET_FILE:slow_star>")
add_dependencies(slow_drawing_checks slow_star)

if(HEXSTAR_X11)
    add_executable(slow_drawing_x11_test e2e/slow_drawing_x11_test.cpp e2e/slow_x_watch.cpp)
    target_link_libraries(slow_drawing_x11_test PRIVATE slow_drawing_checks
        PkgConfig::slow_drawing_xcb GTest::gtest_main hexstar_warnings)
    target_compile_definitions(slow_drawing_x11_test PRIVATE
        TEST_WM_PATH="$<TARGET_FILE:test_wm>")
    add_dependencies(slow_drawing_x11_test test_wm)
    hexstar_discover_tests(slow_drawing_x11_test
        NO_PRETTY_VALUES
        PROPERTIES LABELS e2e TIMEOUT 240
        DISCOVERY_TIMEOUT 60)
endif()

if(HEXSTAR_WAYLAND)
    # One label, as e2e.cmake gives its Wayland tests: both -L e2e and -L wayland select them.
    add_executable(slow_drawing_wayland_test e2e/slow_drawing_wayland_test.cpp
        e2e/frame_on_screen.cpp)
    target_link_libraries(slow_drawing_wayland_test PRIVATE slow_drawing_checks GTest::gtest_main
        hexstar_warnings)
    hexstar_discover_tests(slow_drawing_wayland_test
        NO_PRETTY_VALUES
        PROPERTIES LABELS e2e-wayland TIMEOUT 240
        DISCOVERY_TIMEOUT 60)
endif()
