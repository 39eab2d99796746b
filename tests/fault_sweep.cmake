# The fault injector, preloaded into the program's runs (tests/fault/), and the sweep that fails
# each call it wraps once in turn, on X11 and on Wayland. Not under the thread sanitizer: its
# runtime must come first among the libraries and maps its shadow at fixed addresses, where a
# preloaded allocator before it cannot go; the sweep's faults are the other presets' to find.
if(WIN32 OR "thread" IN_LIST HEXSTAR_SANITIZE)
    return()
endif()
# Built without the sanitizers: it runs ahead of their runtime and forwards to it, and links no
# C++ runtime of its own (a second libstdc++ beside the one linked into hexstar).
add_library(fault_inject MODULE fault/fault_inject.cpp)
set_property(TARGET fault_inject PROPERTY COMPILE_OPTIONS "")
set_property(TARGET fault_inject PROPERTY LINK_OPTIONS "")
target_compile_options(fault_inject PRIVATE -fno-exceptions -fno-rtti)
target_link_options(fault_inject PRIVATE -Wl,--as-needed)
target_link_libraries(fault_inject PRIVATE hexstar_warnings ${CMAKE_DL_LIBS})

add_executable(fault_sweep_test e2e/fault_sweep_test.cpp e2e/frame_on_screen.cpp)
target_link_libraries(fault_sweep_test PRIVATE e2e_hexstar_run GTest::gtest_main hexstar_warnings)
target_compile_definitions(fault_sweep_test PRIVATE
    HEXSTAR_PATH="$<TARGET_FILE:hexstar>"
    HEXSTAR_FAULT_INJECT_PATH="$<TARGET_FILE:fault_inject>"
    HEXSTAR_FAULT_SWEEP_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    HEXSTAR_E2E_SANITIZED=$<BOOL:${HEXSTAR_SANITIZE}>)
add_dependencies(fault_sweep_test hexstar fault_inject)
hexstar_discover_tests(fault_sweep_test
    PROPERTIES LABELS e2e TIMEOUT 1200
    DISCOVERY_TIMEOUT 60)
