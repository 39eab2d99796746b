# End-to-end tests: the built hexstar on a private Xvfb under openbox, found, driven and read back
# through Xlib and XTest; and on Wayland, under a private weston. Each test starts its own servers
# on a free display number or in a runtime directory of its own, so the tests can run in parallel
# with each other and beside any other display server.
find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND)
    message(FATAL_ERROR "the end-to-end tests need XTest (libxtst-dev)")
endif()
find_program(HEXSTAR_XVFB Xvfb)
find_program(HEXSTAR_OPENBOX openbox)
find_program(HEXSTAR_WESTON weston)
find_program(HEXSTAR_WESTON_SCREENSHOOTER weston-screenshooter)
foreach(tool HEXSTAR_XVFB HEXSTAR_OPENBOX HEXSTAR_WESTON HEXSTAR_WESTON_SCREENSHOOTER)
    if(NOT ${tool})
        message(WARNING "${tool} not found: the end-to-end tests will fail (scripts/setup --tests)")
    endif()
endforeach()

# What both suites share: starting programs and servers, the X client, a run's checks.
add_library(e2e_support STATIC
    e2e/child_process.cpp e2e/x_client.cpp e2e/x_server.cpp e2e/weston_server.cpp
    e2e/hexstar_run.cpp)
target_include_directories(e2e_support PUBLIC e2e)
target_link_libraries(e2e_support PUBLIC test_support GTest::gtest X11::X11 X11::Xtst
    PRIVATE hexstar_warnings)
target_compile_definitions(e2e_support PRIVATE
    HEXSTAR_PATH="$<TARGET_FILE:hexstar>"
    HEXSTAR_E2E_XVFB="$<IF:$<BOOL:${HEXSTAR_XVFB}>,${HEXSTAR_XVFB},Xvfb>"
    HEXSTAR_E2E_OPENBOX="$<IF:$<BOOL:${HEXSTAR_OPENBOX}>,${HEXSTAR_OPENBOX},openbox>"
    HEXSTAR_E2E_OPENBOX_RC="${CMAKE_CURRENT_LIST_DIR}/e2e/openbox_rc.xml"
    HEXSTAR_E2E_WESTON="$<IF:$<BOOL:${HEXSTAR_WESTON}>,${HEXSTAR_WESTON},weston>"
    HEXSTAR_E2E_WESTON_SCREENSHOOTER="$<IF:$<BOOL:${HEXSTAR_WESTON_SCREENSHOOTER}>,${HEXSTAR_WESTON_SCREENSHOOTER},weston-screenshooter>"
    HEXSTAR_E2E_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/e2e/lsan.supp"
    HEXSTAR_E2E_TSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/e2e/tsan.supp")

add_executable(e2e_test e2e/hexstar_e2e_test.cpp)
target_link_libraries(e2e_test PRIVATE e2e_support GTest::gtest_main hexstar_warnings)
add_dependencies(e2e_test hexstar layer_probe)

# A small program of its own on the graphics layer, for what hexstar never asks of it.
add_executable(layer_probe e2e/layer_probe.cpp)
target_link_libraries(layer_probe PRIVATE graphics hexstar_warnings)
target_compile_definitions(e2e_test PRIVATE LAYER_PROBE_PATH="$<TARGET_FILE:layer_probe>")
gtest_discover_tests(e2e_test
    NO_PRETTY_VALUES
    PROPERTIES LABELS e2e TIMEOUT 240
    DISCOVERY_TIMEOUT 60)

# The same program on Wayland, under weston. One label, since the labels of discovered tests
# cannot be a list here: ctest -L takes a pattern, so both -L e2e and -L wayland select these.
add_executable(wayland_e2e_test e2e/hexstar_wayland_test.cpp)
target_link_libraries(wayland_e2e_test PRIVATE e2e_support GTest::gtest_main hexstar_warnings)
add_dependencies(wayland_e2e_test hexstar)
gtest_discover_tests(wayland_e2e_test
    NO_PRETTY_VALUES
    PROPERTIES LABELS e2e-wayland TIMEOUT 240
    DISCOVERY_TIMEOUT 60)
