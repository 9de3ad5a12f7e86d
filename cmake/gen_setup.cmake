# Writes the setup script's package part from the package list.
#   cmake -DLIST=setup/package.list -DPACKAGE_DIR=build/windows/package -DOUT=package.nsh -P gen_setup.cmake
#
# The list (setup/package.list) is the one the simulator's `install package` reads, so the files
# and registrations of a real installation and a simulated one cannot drift apart. The output
# defines the version, folder, driver and program, and two macros: ZYR_PACKAGE_FILES (the files into
# the output folder) and ZYR_PACKAGE_REGISTRATIONS (the Run and Uninstall values). An entry this
# script does not know stops the build.
cmake_minimum_required(VERSION 3.25)
if(NOT LIST OR NOT PACKAGE_DIR OR NOT OUT)
    message(FATAL_ERROR "gen_setup: LIST, PACKAGE_DIR and OUT are required")
endif()

file(STRINGS "${LIST}" lines)
set(version "")
set(folder "")
set(driver "")
set(start "")
set(files "")
set(registrations "")
set(lineNo 0)

# NSIS text in back quotes: the list's own "$" are escaped, {folder} becomes $INSTDIR.
function(zyr_nsis_text out text)
    if(text MATCHES "`")
        message(FATAL_ERROR "${LIST}:${lineNo}: a back quote cannot be written into the setup script")
    endif()
    string(REPLACE "$" "$$" text "${text}")
    string(REPLACE "{folder}" "$INSTDIR" text "${text}")
    string(REPLACE "{version}" "${version}" text "${text}")
    set(${out} "`${text}`" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS lines)
    math(EXPR lineNo "${lineNo} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(NOT line MATCHES "^([a-z]+)[ \t]+([^ \t]+)[ \t]*(.*)$")
        message(FATAL_ERROR "${LIST}:${lineNo}: '${line}' needs a value")
    endif()
    set(keyword "${CMAKE_MATCH_1}")
    set(first "${CMAKE_MATCH_2}")
    set(rest "${CMAKE_MATCH_3}")
    if(keyword STREQUAL "version")
        set(version "${first}")
    elseif(keyword STREQUAL "folder")
        set(folder "${first}")
    elseif(keyword STREQUAL "file")
        string(APPEND files "    File \"${PACKAGE_DIR}/${first}\"\n")
    elseif(keyword STREQUAL "run" OR keyword STREQUAL "uninstall")
        if(rest STREQUAL "")
            message(FATAL_ERROR "${LIST}:${lineNo}: '${keyword} ${first}' needs a text")
        endif()
        zyr_nsis_text(text "${rest}")
        if(keyword STREQUAL "run")
            set(key "Software\\Microsoft\\Windows\\CurrentVersion\\Run")
        else()
            set(key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${folder}")
        endif()
        string(APPEND registrations "    WriteRegStr HKLM `${key}` `${first}` ${text}\n")
    elseif(keyword STREQUAL "driver")
        set(driver "${first}")
    elseif(keyword STREQUAL "start")
        set(start "${first}")
    else()
        message(FATAL_ERROR "${LIST}:${lineNo}: unknown entry '${keyword}'")
    endif()
endforeach()
if(version STREQUAL "" OR folder STREQUAL "" OR driver STREQUAL "" OR files STREQUAL "")
    message(FATAL_ERROR "${LIST}: version, folder, driver and at least one file are required")
endif()

file(WRITE "${OUT}.tmp" "; Generated from ${LIST} by cmake/gen_setup.cmake; change the list, not this file.
!define ZYR_VERSION \"${version}\"
!define ZYR_FOLDER \"${folder}\"
!define ZYR_DRIVER \"${driver}\"
!define ZYR_START \"${start}\"
!define ZYR_UNINSTALL_KEY \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${folder}\"

!macro ZYR_PACKAGE_FILES
${files}!macroend

!macro ZYR_PACKAGE_REGISTRATIONS
${registrations}!macroend
")
file(RENAME "${OUT}.tmp" "${OUT}")
