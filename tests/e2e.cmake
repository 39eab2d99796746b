# End-to-end tests: the built hexstar on a private Xvfb under openbox, found, driven and read back
# through Xlib and XTest; and on Wayland, under a private weston, a private sway and a private
# cage. Each test starts its own servers on a free display number or in a runtime directory of
# its own, so the tests can run in parallel with each other and beside any other display server.
# ctest runs them so (CMakePresets.json, scripts/test) with no lock: a test that shares anything
# with another (a fixed display number, socket or path, a file of the build tree, the system's
# packages) takes a RESOURCE_LOCK named for what it shares.
# The Windows build's end-to-end tests use the same harness from a Linux driver, built here and
# registered by the Windows build (win_e2e.cmake).
if(WIN32)
    return()
endif()
find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND)
    message(FATAL_ERROR "the end-to-end tests need XTest (libxtst-dev)")
endif()
find_program(HEXSTAR_XVFB Xvfb)
find_program(HEXSTAR_OPENBOX openbox)
find_program(HEXSTAR_WESTON weston)
find_program(HEXSTAR_WESTON_SCREENSHOOTER weston-screenshooter)
find_program(HEXSTAR_SWAY sway)
find_program(HEXSTAR_SWAYMSG swaymsg)
find_program(HEXSTAR_GRIM grim)
find_program(HEXSTAR_CAGE cage)
find_program(HEXSTAR_SETPRIV setpriv)
find_package(nlohmann_json 3 REQUIRED)
foreach(tool HEXSTAR_XVFB HEXSTAR_OPENBOX HEXSTAR_WESTON HEXSTAR_WESTON_SCREENSHOOTER HEXSTAR_SWAY
        HEXSTAR_SWAYMSG HEXSTAR_GRIM HEXSTAR_CAGE HEXSTAR_SETPRIV)
    if(NOT ${tool})
        message(WARNING "${tool} not found: the end-to-end tests will fail (scripts/setup --tests)")
    endif()
endforeach()

# The desktop and the test's hands on it, and the checks the tests of every platform make there.
add_library(e2e_harness STATIC
    e2e/child_process.cpp e2e/x_client.cpp e2e/x_server.cpp e2e/desktop.cpp e2e/weston_server.cpp
    e2e/wlroots_compositor.cpp e2e/sway_server.cpp e2e/cage_server.cpp e2e/e2e_checks.cpp)
target_include_directories(e2e_harness PUBLIC e2e)
target_link_libraries(e2e_harness PUBLIC test_png message_table GTest::gtest X11::X11 X11::Xtst
    PRIVATE nlohmann_json::nlohmann_json hexstar_warnings)
target_compile_definitions(e2e_harness PRIVATE
    HEXSTAR_E2E_XVFB="$<IF:$<BOOL:${HEXSTAR_XVFB}>,${HEXSTAR_XVFB},Xvfb>"
    HEXSTAR_E2E_OPENBOX="$<IF:$<BOOL:${HEXSTAR_OPENBOX}>,${HEXSTAR_OPENBOX},openbox>"
    HEXSTAR_E2E_OPENBOX_RC="${CMAKE_CURRENT_LIST_DIR}/e2e/openbox_rc.xml"
    HEXSTAR_E2E_WESTON="$<IF:$<BOOL:${HEXSTAR_WESTON}>,${HEXSTAR_WESTON},weston>"
    HEXSTAR_E2E_WESTON_SCREENSHOOTER="$<IF:$<BOOL:${HEXSTAR_WESTON_SCREENSHOOTER}>,${HEXSTAR_WESTON_SCREENSHOOTER},weston-screenshooter>"
    HEXSTAR_E2E_SWAY="$<IF:$<BOOL:${HEXSTAR_SWAY}>,${HEXSTAR_SWAY},sway>"
    HEXSTAR_E2E_SWAYMSG="$<IF:$<BOOL:${HEXSTAR_SWAYMSG}>,${HEXSTAR_SWAYMSG},swaymsg>"
    HEXSTAR_E2E_GRIM="$<IF:$<BOOL:${HEXSTAR_GRIM}>,${HEXSTAR_GRIM},grim>"
    HEXSTAR_E2E_CAGE="$<IF:$<BOOL:${HEXSTAR_CAGE}>,${HEXSTAR_CAGE},cage>"
    HEXSTAR_E2E_SETPRIV="$<IF:$<BOOL:${HEXSTAR_SETPRIV}>,${HEXSTAR_SETPRIV},setpriv>"
    HEXSTAR_E2E_TEST_WM="$<TARGET_FILE:test_wm>")
add_dependencies(e2e_harness test_wm)

# A window manager of our own: one that never maps a window, or maps it at its second request.
add_executable(test_wm e2e/test_wm.cpp)
target_link_libraries(test_wm PRIVATE X11::X11 hexstar_warnings)

# A listener where an X server is expected that stays silent, answers with junk or refuses the
# connection with a reason of the test's choosing.
add_executable(fake_x_server e2e/fake_x_server.cpp)
target_link_libraries(fake_x_server PRIVATE hexstar_warnings)

# Starting the Linux build's hexstar as a desktop does, and what its runs must show, on X11 and
# on Wayland alike.
add_library(e2e_hexstar_run STATIC e2e/hexstar_run.cpp)
target_link_libraries(e2e_hexstar_run PUBLIC e2e_harness PRIVATE hexstar_warnings)
target_compile_definitions(e2e_hexstar_run PRIVATE
    HEXSTAR_PATH="$<TARGET_FILE:hexstar>"
    HEXSTAR_E2E_SANITIZED=$<BOOL:${HEXSTAR_SANITIZE}>
    HEXSTAR_E2E_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/e2e/lsan.supp"
    HEXSTAR_E2E_TSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/e2e/tsan.supp")

add_executable(x11_e2e_test e2e/hexstar_x11_test.cpp)
target_link_libraries(x11_e2e_test PRIVATE e2e_hexstar_run GTest::gtest_main hexstar_warnings)
target_compile_definitions(x11_e2e_test PRIVATE
    HEXSTAR_CMAKE="${CMAKE_COMMAND}"
    HEXSTAR_BUILD_DIR="${PROJECT_BINARY_DIR}"
    HEXSTAR_PATH="$<TARGET_FILE:hexstar>"
    HEXSTAR_E2E_SANITIZED=$<BOOL:${HEXSTAR_SANITIZE}>
    FAKE_X_SERVER_PATH="$<TARGET_FILE:fake_x_server>")
add_dependencies(x11_e2e_test hexstar layer_probe fake_x_server)

include(${CMAKE_CURRENT_LIST_DIR}/layer_probe.cmake)
target_compile_definitions(x11_e2e_test PRIVATE LAYER_PROBE_PATH="$<TARGET_FILE:layer_probe>")
hexstar_discover_tests(x11_e2e_test
    NO_PRETTY_VALUES
    PROPERTIES LABELS e2e TIMEOUT 240
    DISCOVERY_TIMEOUT 60)

# The same program on Wayland, under weston and sway. One label, since the labels of discovered tests
# cannot be a list here: ctest -L takes a pattern, so both -L e2e and -L wayland select these.
# The frame the layer draws where the compositor draws none, and its "Error" box, are found in
# the compositors' screenshots by frame_on_screen.
add_executable(wayland_e2e_test e2e/hexstar_wayland_test.cpp e2e/frame_on_screen.cpp)
target_link_libraries(wayland_e2e_test PRIVATE e2e_hexstar_run GTest::gtest_main hexstar_warnings)
target_compile_definitions(wayland_e2e_test PRIVATE
    LAYER_PROBE_PATH="$<TARGET_FILE:layer_probe>"
    HEXSTAR_E2E_SANITIZED=$<BOOL:${HEXSTAR_SANITIZE}>)
add_dependencies(wayland_e2e_test hexstar layer_probe)
hexstar_discover_tests(wayland_e2e_test
    NO_PRETTY_VALUES
    PROPERTIES LABELS e2e-wayland TIMEOUT 240
    DISCOVERY_TIMEOUT 60)

# The driver of the Windows build's end-to-end tests: a Linux program on this harness that runs
# the Windows programs under Wine. The windows preset registers the test (win_e2e.cmake) and
# finds the driver in the ci preset's build.
add_executable(win_e2e_test e2e/win/hexstar_windows_test.cpp)
target_link_libraries(win_e2e_test PRIVATE e2e_harness GTest::gtest_main hexstar_warnings)

# The driver of the web build's end-to-end tests: a Linux program that serves the built page
# with scripts/serve and drives a headless Chromium of its own over the DevTools protocol. The
# web preset registers the tests (web_e2e.cmake) and finds the driver in the ci preset's build.
find_program(HEXSTAR_CHROMIUM chromium)
find_program(HEXSTAR_PYTHON3 python3)
foreach(tool HEXSTAR_CHROMIUM HEXSTAR_PYTHON3)
    if(NOT ${tool})
        message(WARNING "${tool} not found: the web end-to-end tests will fail (scripts/setup --tests)")
    endif()
endforeach()
# The client of the browser's DevTools protocol, shared with the web figures (bench/web_watch).
add_library(web_devtools STATIC e2e/web/devtools.cpp)
target_include_directories(web_devtools PUBLIC e2e/web)
target_link_libraries(web_devtools PUBLIC e2e_harness nlohmann_json::nlohmann_json
    PRIVATE hexstar_warnings)
target_compile_definitions(web_devtools PRIVATE
    HEXSTAR_E2E_CHROMIUM="$<IF:$<BOOL:${HEXSTAR_CHROMIUM}>,${HEXSTAR_CHROMIUM},chromium>")
add_executable(web_e2e_test e2e/web/hexstar_web_test.cpp)
target_link_libraries(web_e2e_test PRIVATE web_devtools GTest::gtest_main hexstar_warnings)
target_compile_definitions(web_e2e_test PRIVATE
    HEXSTAR_E2E_PYTHON3="$<IF:$<BOOL:${HEXSTAR_PYTHON3}>,${HEXSTAR_PYTHON3},python3>"
    HEXSTAR_E2E_SERVE="${PROJECT_SOURCE_DIR}/scripts/serve")
