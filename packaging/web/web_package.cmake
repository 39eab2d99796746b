# The web build's package: the page, ready for a web host, as a .zip with a README on how. The
# same files the build leaves at the top of its directory, with the licence, and nothing else.
set(web_files
    ${PROJECT_BINARY_DIR}/hexstar.html ${PROJECT_BINARY_DIR}/hexstar-page.js
    ${PROJECT_BINARY_DIR}/hexstar-isolation.js
    $<TARGET_FILE:hexstar> $<TARGET_FILE_DIR:hexstar>/hexstar.wasm)
install(FILES ${web_files} DESTINATION . COMPONENT program)
# emscripten 3.1.6's threads start from a worker script of their own; later versions start them
# from hexstar.js itself and write none.
install(FILES $<TARGET_FILE_DIR:hexstar>/hexstar.worker.js DESTINATION . COMPONENT program
    OPTIONAL)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt README.txt @ONLY)
# The licence asks that its notice go with every copy.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt COPYONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION . COMPONENT program)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${HEXSTAR_WEB_PACKAGE})
include(CPack)
