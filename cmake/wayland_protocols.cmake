# Client code for Wayland protocols, generated at build time by wayland-scanner from the XML that
# wayland-protocols installs, as every Wayland toolkit does:
#   hexstar_wayland_protocols(TARGET stable/xdg-shell/xdg-shell.xml ...)
# adds an object library TARGET with each protocol's glue code, and its headers
# (<name>-client-protocol.h) on TARGET's include path. The core protocol's interfaces
# (wayland.xml, from libwayland's own development files) come with it: the layer loads
# libwayland-client at run time instead of linking it, so their definitions are its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(wayland_protocols REQUIRED wayland-protocols)
pkg_get_variable(HEXSTAR_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(wayland_scanner REQUIRED wayland-scanner)
pkg_get_variable(HEXSTAR_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(HEXSTAR_WAYLAND_CORE_DIR wayland-scanner pkgdatadir)
if(CMAKE_CROSSCOMPILING)
    # The scanner runs during the build, so it is the build machine's own (libwayland-bin), found
    # on its PATH: the target's .pc file may name a program of the target's architecture.
    find_program(HEXSTAR_WAYLAND_SCANNER_PROGRAM wayland-scanner NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(HEXSTAR_WAYLAND_SCANNER ${HEXSTAR_WAYLAND_SCANNER_PROGRAM})
endif()

function(hexstar_wayland_protocols target)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
    file(MAKE_DIRECTORY ${dir})
    set(core_xml ${HEXSTAR_WAYLAND_CORE_DIR}/wayland.xml)
    add_custom_command(OUTPUT ${dir}/wayland-protocol.c
        COMMAND ${HEXSTAR_WAYLAND_SCANNER} private-code ${core_xml} ${dir}/wayland-protocol.c
        DEPENDS ${core_xml} VERBATIM)
    set(sources ${dir}/wayland-protocol.c)
    foreach(protocol IN LISTS ARGN)
        get_filename_component(name ${protocol} NAME_WE)
        set(xml ${HEXSTAR_WAYLAND_PROTOCOLS_DIR}/${protocol})
        add_custom_command(OUTPUT ${dir}/${name}-client-protocol.h
            COMMAND ${HEXSTAR_WAYLAND_SCANNER} client-header ${xml} ${dir}/${name}-client-protocol.h
            DEPENDS ${xml} VERBATIM)
        # The glue is C: compiled as C++ it needs the interfaces' declarations with C linkage,
        # which the header gives.
        add_custom_command(OUTPUT ${dir}/${name}-protocol.c
            COMMAND ${HEXSTAR_WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c
            DEPENDS ${xml} VERBATIM)
        list(APPEND sources ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c)
    endforeach()
    add_library(${target} OBJECT ${sources})
    set_source_files_properties(${sources} PROPERTIES GENERATED TRUE)
    target_include_directories(${target} PUBLIC ${dir})
    # libwayland-client's headers, not the library.
    pkg_check_modules(${target}_client REQUIRED wayland-client)
    target_include_directories(${target} SYSTEM PUBLIC ${${target}_client_INCLUDE_DIRS})
endfunction()
