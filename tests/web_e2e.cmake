# End-to-end tests of the web build: the built page in a real headless Chromium, served by
# scripts/serve on 127.0.0.1. The driver is a Linux program on the Linux end-to-end harness, so
# a Linux build makes it (web_e2e_test, in e2e.cmake); the web build registers the tests,
# pointing the driver at its page directory, the top of the build directory. The web preset
# finds the driver in the ci preset's build, which scripts/test builds first.
if(NOT EMSCRIPTEN)
    return()
endif()

# main.cpp's star drawn slowly, as a page of its own (e2e/web/CMakeLists.txt): a directory of
# its own keeps it apart from the unit tests', which are built to run under node.
set(slow_page ${CMAKE_CURRENT_BINARY_DIR}/slow-page)
add_subdirectory(e2e/web ${CMAKE_CURRENT_BINARY_DIR}/slow-page-build)

set(HEXSTAR_WEB_E2E_DRIVER "" CACHE FILEPATH
    "The Linux program that runs the web end-to-end tests: web_e2e_test of a Linux build")
if(NOT HEXSTAR_WEB_E2E_DRIVER)
    message(STATUS "Web end-to-end tests not registered: they need HEXSTAR_WEB_E2E_DRIVER")
    return()
endif()
# One test for each group of cases, so that ctest shows and runs them apart; each case starts a
# browser and a server of its own on a free port, so the groups may run in parallel.
foreach(group IN ITEMS Hosts/WebRun Endings/WebEnd Dismissals/WebErrors Browsers/WebNoStart)
    string(REGEX REPLACE ".*/Web" "web_e2e." name ${group})
    add_test(NAME ${name}
        COMMAND ${hexstar_native_driver}
            ${HEXSTAR_WEB_E2E_DRIVER} --gtest_filter=${group}.*)
    set_tests_properties(${name} PROPERTIES
        LABELS e2e
        TIMEOUT 600
        ENVIRONMENT "HEXSTAR_WEB_DIR=${PROJECT_BINARY_DIR};HEXSTAR_WEB_SLOW_DIR=${slow_page};HEXSTAR_WEB_E2E_OUTPUT=${CMAKE_CURRENT_BINARY_DIR}")
endforeach()

# bench/web_run.sh as its user meets it: a short forced batch of one round on this build's page,
# watched by the ci build's web_watch (beside the driver), to its medians.
get_filename_component(ci_build ${HEXSTAR_WEB_E2E_DRIVER} DIRECTORY)
get_filename_component(ci_build ${ci_build} DIRECTORY)
add_test(NAME Bench.WebRunOneRound
    COMMAND bash ${PROJECT_SOURCE_DIR}/bench/web_run.sh --force --watch ${ci_build}/bench/web_watch
        ${PROJECT_BINARY_DIR} 1)
set_tests_properties(Bench.WebRunOneRound PROPERTIES
    LABELS bench
    TIMEOUT 300
    PASS_REGULAR_EXPRESSION "finished picture on the canvas [0-9.]+ ms after the navigation's start.*medians of the 1 rounds' ratios, page / idle, during the hold:\n  .*renderer CPU x")
