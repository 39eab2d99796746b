# Who makes the Debian package, as "Name <address>": its Maintainer and the signature of its
# changelog. Taken from the packager's environment as Debian's own tools (dch, dpkg) take it:
#   name     DEBFULLNAME; else the name in DEBEMAIL, or in EMAIL where DEBEMAIL is unset, when it
#            reads "Name <address>"; else NAME; else the full name of the login (the first field
#            of its comment in the password database); else the login itself
#   address  DEBEMAIL; else EMAIL; else login@host, the host being /etc/mailname's or the
#            machine's full name (hostname --fqdn), as dch makes it
# An empty variable counts as unset. Nothing is invented: with none of the variables set, the
# package names the login that made it on the machine that made it.
#
# Also a script: `cmake -P packaging/packager.cmake` prints the identity, so that the tests can
# hold it against the package.

function(hexstar_packager_identity out_var)
    set(name "$ENV{DEBFULLNAME}")
    set(address "")
    foreach(variable DEBEMAIL EMAIL)
        set(value "$ENV{${variable}}")
        string(STRIP "${value}" value)
        if(value STREQUAL "")
            continue()
        endif()
        if(value MATCHES "^(.*[^ \t])[ \t]*<([^<>]+)>$")
            if(name STREQUAL "")
                set(name "${CMAKE_MATCH_1}")
            endif()
            set(address "${CMAKE_MATCH_2}")
        else()
            set(address "${value}")
        endif()
        break()
    endforeach()
    if(name STREQUAL "")
        set(name "$ENV{NAME}")
    endif()

    if(name STREQUAL "" OR address STREQUAL "")
        execute_process(COMMAND id -un OUTPUT_VARIABLE login OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    if(name STREQUAL "")
        execute_process(COMMAND getent passwd "${login}" OUTPUT_VARIABLE entry
            OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        # login:password:uid:gid:comment:home:shell, the comment's first field the full name.
        if(status EQUAL 0 AND entry MATCHES "^[^:]*:[^:]*:[^:]*:[^:]*:([^:,]*)")
            string(STRIP "${CMAKE_MATCH_1}" name)
        endif()
        if(name STREQUAL "")
            set(name "${login}")
        endif()
    endif()
    if(address STREQUAL "")
        set(host "")
        if(EXISTS /etc/mailname)
            file(STRINGS /etc/mailname host LIMIT_COUNT 1)
            string(STRIP "${host}" host)
        endif()
        if(host STREQUAL "")
            # The full name asks the resolver, which can wait long without a network: bounded,
            # and then the plain host name.
            execute_process(COMMAND hostname --fqdn OUTPUT_VARIABLE host
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status TIMEOUT 10)
            if(NOT status EQUAL 0 OR host STREQUAL "")
                cmake_host_system_information(RESULT host QUERY HOSTNAME)
            endif()
        endif()
        set(address "${login}@${host}")
    endif()
    set(${out_var} "${name} <${address}>" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    hexstar_packager_identity(identity)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${identity}")
endif()
