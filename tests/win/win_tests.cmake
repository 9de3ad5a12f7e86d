# Tests of the label "win" (included from cmake/windows_package.cmake in the Windows build).
#
# The image checks read the built files with objdump on the build machine. The GoogleTest programs
# are Windows programs: CTest starts them through CMAKE_CROSSCOMPILING_EMULATOR (wine), in the Wine
# prefix that the caller prepared (.ci/run starts wineserver and runs wineboot first).
enable_testing()

# ---- Built images ----------------------------------------------------------------------------------
add_test(NAME win.driver_image
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYR.sys
            -P ${CMAKE_CURRENT_LIST_DIR}/check_driver_image.cmake)
add_test(NAME win.exports.ZYRCmds
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRCmds.dll
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/exports/QorCmds.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(win.driver_image win.exports.ZYRCmds PROPERTIES LABELS win)
