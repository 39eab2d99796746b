# End-to-end tests of the Windows build: the real hexstar.exe under Wine on a private Xvfb with
# openbox. The driver is a Linux program on the Linux end-to-end harness, so a Linux build makes
# it (win_e2e_test, in e2e.cmake); the Windows build makes the Windows programs it runs and
# registers the test, pointing the driver at them. The windows preset finds the driver in the ci
# preset's build, which scripts/test builds first.
if(NOT WIN32)
    return()
endif()

# Reads from the Windows side what X cannot tell: the outer rectangle, the style, a box's text.
add_executable(win_inspect e2e/win/win_inspect.cpp)
target_include_directories(win_inspect PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(win_inspect PRIVATE user32 hexstar_warnings)

# A program whose window cannot open: it takes the layer's window class name first.
add_executable(class_taken_probe e2e/win/class_taken_probe.cpp)
target_link_libraries(class_taken_probe PRIVATE graphics user32 hexstar_warnings)

# A program whose window thread cannot start: the system's CreateThread fails for it.
add_executable(thread_failure_probe e2e/win/thread_failure_probe.cpp)
target_link_libraries(thread_failure_probe PRIVATE graphics user32 hexstar_warnings)

# A program that keeps drawing for a minute unless it is closed.
add_executable(drawing_probe e2e/win/drawing_probe.cpp)
target_link_libraries(drawing_probe PRIVATE graphics user32 hexstar_warnings)

# Starts a program in a console of its own, as a double-click does, and acts on that console.
add_executable(console_probe e2e/win/console_probe.cpp)
target_include_directories(console_probe PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(console_probe PRIVATE user32 hexstar_warnings)

set(HEXSTAR_WIN_E2E_DRIVER "" CACHE FILEPATH
    "The Linux program that runs the Windows end-to-end tests: win_e2e_test of a Linux build")
# The driver runs every Windows program the way this build runs its unit tests: through the
# emulator, cmake/wine-run, which alone knows Wine's loader and environment.
if(NOT HEXSTAR_WIN_E2E_DRIVER OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "Windows end-to-end tests not registered: they need HEXSTAR_WIN_E2E_DRIVER "
                   "and Wine as the emulator (cmake/mingw-w64-x86_64.cmake)")
    return()
endif()
add_test(NAME windows_e2e
    COMMAND ${hexstar_native_driver}
        ${HEXSTAR_WIN_E2E_DRIVER})
set_tests_properties(windows_e2e PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "HEXSTAR_EXE=$<TARGET_FILE:hexstar>;HEXSTAR_WIN_INSPECT=$<TARGET_FILE:win_inspect>;HEXSTAR_WIN_PROBE=$<TARGET_FILE:class_taken_probe>;HEXSTAR_WIN_THREAD_PROBE=$<TARGET_FILE:thread_failure_probe>;HEXSTAR_WIN_DRAWING_PROBE=$<TARGET_FILE:drawing_probe>;HEXSTAR_WIN_CONSOLE_PROBE=$<TARGET_FILE:console_probe>;HEXSTAR_WINE_RUN=${CMAKE_CROSSCOMPILING_EMULATOR}")
