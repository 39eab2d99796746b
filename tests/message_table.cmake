# The README's table of every line the layer can print, read by the tests that check a run's lines.
if(WIN32)
    return()
endif()
add_library(message_table STATIC support/message_table.cpp)
target_include_directories(message_table PUBLIC support)
target_link_libraries(message_table PRIVATE hexstar_warnings)
target_compile_definitions(message_table PRIVATE HEXSTAR_README_PATH="${PROJECT_SOURCE_DIR}/README.md")

add_executable(message_table_test message_table_test.cpp)
target_include_directories(message_table_test PRIVATE ${PROJECT_SOURCE_DIR}/graphics)
target_compile_definitions(message_table_test PRIVATE HEXSTAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(message_table_test PRIVATE message_table GTest::gtest_main hexstar_warnings)
hexstar_discover_tests(message_table_test)
