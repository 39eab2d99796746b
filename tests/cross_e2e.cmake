# End-to-end tests of a Linux cross build (arm64, armhf, i386): the cross-built hexstar runs under
# qemu-user on this machine's own window systems, started and checked by the native build's
# harness (x11_e2e_test and wayland_e2e_test of the ci preset), the way the Windows build's tests
# run under Wine from a Linux driver (win_e2e.cmake). The cases are those a port most often
# breaks: the exact picture, the window's size and corner, closing at any moment, both error
# boxes and a lost display. Each is a test of its own, so that ctest runs them in parallel; all
# carry the label e2e-cross.
if(WIN32 OR NOT CMAKE_CROSSCOMPILING)
    return()
endif()

set(HEXSTAR_CROSS_E2E_DRIVERS "" CACHE PATH
    "The folder of the native build's x11_e2e_test and wayland_e2e_test (the ci preset's tests/)")
if(NOT HEXSTAR_CROSS_E2E_DRIVERS OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "Cross end-to-end tests not registered: they need HEXSTAR_CROSS_E2E_DRIVERS "
                   "and qemu-user as the emulator (cmake/linux-gnu-cross.cmake)")
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layer_probe.cmake)

# name, driver, gtest filter
set(cross_e2e_cases
    x11_picture x11 "E2E/NormalRun.*/NoArguments"
    x11_closing x11 "ClosingAtAnyMoment.*:E2E/Closing.*"
    x11_error_boxes x11 "E2E/WindowCannotOpen.*/NoTrueColorVisual"
    x11_display_lost x11 "E2E/DisplayLost.*"
    weston_picture wayland "WaylandDesktop.ShowsTheStarInItsOwnFrameAndEndsQuietlyAfterTheHold"
    weston_error_box wayland "E2E/ErrorBoxDismissal.*/Return"
    weston_lost wayland "WaylandCompositorLost.*"
    sway_picture wayland "SwayDesktop.FloatsTheWindowAtItsSizeInItsOwnFrameShowsTheStarAndEndsQuietlyAfterTheHold"
    sway_closing wayland "SwayDesktop.ClosingAtAnyMomentEndsEveryRunPromptlyAndCleanly"
    sway_error_box wayland "SwayErrorBox.ACloseOfTheWindowEndsTheRunAtOnce")
list(LENGTH cross_e2e_cases length)
math(EXPR last "${length} - 1")
foreach(index RANGE 0 ${last} 3)
    math(EXPR driver_index "${index} + 1")
    math(EXPR filter_index "${index} + 2")
    list(GET cross_e2e_cases ${index} name)
    list(GET cross_e2e_cases ${driver_index} driver)
    list(GET cross_e2e_cases ${filter_index} filter)
    # A filter that matches nothing passes in gtest: the driver must have run a case.
    add_test(NAME cross_e2e_${name}
        COMMAND ${hexstar_native_driver}
            ${HEXSTAR_CROSS_E2E_DRIVERS}/${driver}_e2e_test --gtest_filter=${filter})
    # Bounds generous for emulation, which slows the opening and the threads.
    set_tests_properties(cross_e2e_${name} PROPERTIES
        LABELS e2e-cross
        TIMEOUT 900
        FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests"
        ENVIRONMENT "HEXSTAR_E2E_PROGRAM=$<TARGET_FILE:hexstar>;HEXSTAR_E2E_LAYER_PROBE=$<TARGET_FILE:layer_probe>;HEXSTAR_E2E_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
endforeach()
