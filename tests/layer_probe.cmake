# A small program of its own on the graphics layer, for what hexstar never asks of it: built by
# every Linux build, a cross build's for the native harness to run under the emulator.
add_executable(layer_probe ${CMAKE_CURRENT_LIST_DIR}/e2e/layer_probe.cpp)
target_link_libraries(layer_probe PRIVATE graphics hexstar_warnings)
