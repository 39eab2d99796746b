# The set-up scripts as a newcomer meets them, on a copy of the source tree. Their builds are the
# same in every preset, so only the Linux build without sanitizers runs them.
if(NOT HEXSTAR_SANITIZE AND NOT WIN32)
    add_test(NAME Scripts.RunIsQuietUnlessTheBuildFails
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/scripts/run_test.sh ${PROJECT_SOURCE_DIR})
    add_test(NAME Scripts.RefuseWordsTheyDoNotTake
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/scripts/arguments_test.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_CTEST_COMMAND})
    set_tests_properties(Scripts.RunIsQuietUnlessTheBuildFails Scripts.RefuseWordsTheyDoNotTake
        PROPERTIES LABELS scripts TIMEOUT 600)
    # The web page's local server (Python 3's standard library, as users run it).
    find_program(HEXSTAR_PYTHON3 python3 REQUIRED)
    add_test(NAME Scripts.ServeKeepsToItsDirectory
        COMMAND ${HEXSTAR_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/scripts/serve_test.py
            ${PROJECT_SOURCE_DIR}/scripts/serve)
    set_tests_properties(Scripts.ServeKeepsToItsDirectory PROPERTIES LABELS scripts TIMEOUT 120)
endif()
