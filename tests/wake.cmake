# The wake-up handshake between the drawing thread and the window thread, on real threads.
find_package(Threads REQUIRED)
add_executable(wake_test wake_test.cpp $<TARGET_OBJECTS:graphics_core>)
target_link_libraries(wake_test PRIVATE test_support GTest::gtest_main Threads::Threads
    hexstar_warnings)
if(EMSCRIPTEN)
    # A worker's yield hands its core to nobody, so the handshake's two spinning threads need a
    # core each: beside other tests on a small machine a round waits out whole time slices and
    # the race's two outcomes are no longer both met. They run alone there (a fraction of a
    # second).
    hexstar_discover_tests(wake_test PROPERTIES RUN_SERIAL TRUE)
else()
    hexstar_discover_tests(wake_test)
endif()
