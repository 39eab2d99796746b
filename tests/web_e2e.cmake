# End-to-end tests of the web build: the built page in a real headless Chromium, served by
# scripts/serve on 127.0.0.1. The driver is a Linux program on the Linux end-to-end harness, so
# a Linux build makes it (web_e2e_test, in e2e.cmake); the web build registers the tests,
# pointing the driver at its page directory, the top of the build directory. The web preset
# finds the driver in the ci preset's build, which scripts/test builds first.
if(NOT EMSCRIPTEN)
    return()
endif()

# main.cpp's star drawn slowly (slow_star, as the desktop's slow-drawing tests take it), as a
# page of its own beside the real page's files, so that a Close can come while the drawing goes
# on: 100 segments, then 10 ms of sleep, about half a minute for the whole star.
set(slow_page ${CMAKE_CURRENT_BINARY_DIR}/slow-page)
add_library(web_slow_star_figure OBJECT ${PROJECT_SOURCE_DIR}/main.cpp)
target_compile_definitions(web_slow_star_figure PRIVATE
    main=slow_star_figure line=slow_star_line Sleep=slow_star_hold)
target_include_directories(web_slow_star_figure PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_link_libraries(web_slow_star_figure PRIVATE hexstar_warnings)
add_executable(web_slow_star e2e/slow_star.cpp $<TARGET_OBJECTS:web_slow_star_figure>)
target_link_libraries(web_slow_star PRIVATE graphics hexstar_warnings)
target_link_options(web_slow_star PRIVATE -sPTHREAD_POOL_SIZE=2
    "SHELL:--pre-js ${CMAKE_CURRENT_LIST_DIR}/e2e/web/slow_star_arguments.js")
set_property(TARGET web_slow_star APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/e2e/web/slow_star_arguments.js)
set_target_properties(web_slow_star PROPERTIES OUTPUT_NAME hexstar RUNTIME_OUTPUT_DIRECTORY
    ${slow_page})
foreach(file hexstar.html hexstar-page.js hexstar-isolation.js)
    configure_file(${PROJECT_SOURCE_DIR}/web/${file} ${slow_page}/${file} COPYONLY)
endforeach()

set(HEXSTAR_WEB_E2E_DRIVER "" CACHE FILEPATH
    "The Linux program that runs the web end-to-end tests: web_e2e_test of a Linux build")
if(NOT HEXSTAR_WEB_E2E_DRIVER)
    message(STATUS "Web end-to-end tests not registered: they need HEXSTAR_WEB_E2E_DRIVER")
    return()
endif()
add_test(NAME web_e2e
    COMMAND /bin/sh -c "[ -x \"$0\" ] || { echo \"$0 is missing: build the ci preset first (cmake --build --preset ci)\"; exit 1; }; exec \"$0\""
        ${HEXSTAR_WEB_E2E_DRIVER})
# The tests run one after another in the one driver, each with a browser and a server of its own
# on a free port; a browser takes several cores while it starts, so they are not run in parallel
# with each other.
set_tests_properties(web_e2e PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "HEXSTAR_WEB_DIR=${PROJECT_BINARY_DIR};HEXSTAR_WEB_SLOW_DIR=${slow_page};HEXSTAR_WEB_E2E_OUTPUT=${CMAKE_CURRENT_BINARY_DIR}")
