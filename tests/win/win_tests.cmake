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

# ---- Programs run under Wine -----------------------------------------------------------------------
# GoogleTest from the distribution's sources, built with this toolchain.
set(ZYR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZYR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The host hive, compiled for Windows: the second implementation the Windows registry is held
# against (its file persistence on Win32 calls).
add_library(zyr_win_host_registry STATIC
    platform/host/host_registry.cpp
    platform/host/host_registry_wide.cpp
    platform/host/reg_text.cpp
    platform/win32/atomic_file_win32.cpp)
target_include_directories(zyr_win_host_registry PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zyr_win_host_registry PRIVATE ${ZYR_WARNINGS})

# Paths the programs need, as Wine sees them (drive Z: is the build machine's root).
set(ZYR_WINE_SOURCE_DIR "Z:${PROJECT_SOURCE_DIR}")
set(ZYR_WINE_PACKAGE_DIR "Z:${ZYR_PACKAGE_DIR}")
set(ZYR_WINE_WORK_DIR "Z:${CMAKE_BINARY_DIR}/win-test-work")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/win-test-work)

# zyr_add_win_test(NAME SOURCES ... LIBS ...): one GoogleTest program, one CTest test of label win.
function(zyr_add_win_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${ZYR_WARNINGS})
    target_compile_definitions(${name} PRIVATE
        ZYR_WINE_SOURCE_DIR="${ZYR_WINE_SOURCE_DIR}"
        ZYR_WINE_PACKAGE_DIR="${ZYR_WINE_PACKAGE_DIR}"
        ZYR_WINE_WORK_DIR="${ZYR_WINE_WORK_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
    target_link_options(${name} PRIVATE -static)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/win)
    add_test(NAME ${name} COMMAND ${name})
    # One Wine registry for all programs: never two at once.
    set_tests_properties(${name} PROPERTIES LABELS win ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 120
        RESOURCE_LOCK wine_prefix)
endfunction()

zyr_add_win_test(win.registry_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_port_test.cpp
    LIBS zyr_win_host_registry zyr_win32_ports)
zyr_add_win_test(win.device_and_cmds
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_and_cmds_test.cpp
    LIBS zyr_win32_ports)
add_dependencies(win.device_and_cmds ZYRCmds_dll)
zyr_add_win_test(win.atomic_file
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/atomic_file_test.cpp
    LIBS zyr_win_host_registry)
zyr_add_win_test(win.settings_exchange
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_exchange_test.cpp
    LIBS zyr_win_host_registry zyr_win32_ports setupapi)
add_dependencies(win.settings_exchange ZYR_inf)
zyr_add_win_test(win.window_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_port_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window_host_side.cpp
            ${PROJECT_SOURCE_DIR}/platform/host/host_desktop.cpp
    LIBS zyr_win32_ports)
zyr_add_win_test(win.inst SOURCES ${CMAKE_CURRENT_LIST_DIR}/inst_test.cpp)
add_dependencies(win.inst ZYRInst_dll ZYR_inf)
add_test(NAME win.exports.ZYRInst
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRInst.dll
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/exports/QorInst.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(win.exports.ZYRInst PROPERTIES LABELS win)
zyr_add_win_test(win.uninst SOURCES ${CMAKE_CURRENT_LIST_DIR}/uninst_test.cpp)
add_dependencies(win.uninst ZYRUninst_exe ZYRUninst_dll)
foreach(image ZYRUninst.exe ZYRInst.dll ZYRUninst.dll ZYRApix.dll ZYR.sys ZYRSetup.exe)
    add_test(NAME win.resources.${image}
        COMMAND ${CMAKE_COMMAND} -DWINDRES=${CMAKE_RC_COMPILER} -DIMAGE=${ZYR_PACKAGE_DIR}/${image}
                -DTABLE=${CMAKE_CURRENT_LIST_DIR}/resources/${image}.txt
                -P ${CMAKE_CURRENT_LIST_DIR}/check_resources.cmake)
    set_tests_properties(win.resources.${image} PROPERTIES LABELS win)
endforeach()
add_test(NAME win.exports.ZYRUninst_dll
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRUninst.dll
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/exports/ZYRUninst.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(win.exports.ZYRUninst_dll PROPERTIES LABELS win)
# The control center program; the picture of its tray menu goes to screenshots/ in the build folder.
zyr_add_win_test(win.ctrl SOURCES ${CMAKE_CURRENT_LIST_DIR}/ctrl_test.cpp
    LIBS zyr_win_ctrl ole32 windowscodecs gdi32)
target_compile_definitions(win.ctrl PRIVATE ZYR_WINE_SCREENSHOT_DIR="Z:${CMAKE_BINARY_DIR}/screenshots")
add_dependencies(win.ctrl ZYRCtrl_exe ZYRCmds_dll ZYRApix_dll)
add_test(NAME win.exports.ZYRApix
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRApix.dll
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/exports/ZYRApix.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
set_tests_properties(win.exports.ZYRApix PROPERTIES LABELS win)
zyr_add_win_test(win.sync_messages
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_messages_test.cpp
    LIBS zyr_win32_ports)
zyr_add_win_test(win.driver_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_load_test.cpp LIBS advapi32)
add_dependencies(win.driver_load ZYR_sys)
zyr_add_win_test(win.shell_port SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_port_test.cpp LIBS zyr_win32_ports)
add_dependencies(win.shell_port ZYR_inf)
# The desktop port on both sides; the program carries the control center's resources.
zyr_add_win_test(win.desktop_port
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_port_test.cpp
            ${PROJECT_SOURCE_DIR}/platform/host/host_user_shell.cpp
            ${PROJECT_SOURCE_DIR}/ZYRCtrl/ZYRCtrl.rc
    LIBS zyr_win_ctrl)
set_source_files_properties(${PROJECT_SOURCE_DIR}/ZYRCtrl/ZYRCtrl.rc TARGET_DIRECTORY win.desktop_port
    PROPERTIES OBJECT_DEPENDS "${ZYR_CTRL_RC_INPUTS}")
add_test(NAME win.resources.ZYRCtrl.exe
    COMMAND ${CMAKE_COMMAND} -DWINDRES=${CMAKE_RC_COMPILER} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRCtrl.exe
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/resources/ZYRCtrl.exe.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_resources.cmake)
set_tests_properties(win.resources.ZYRCtrl.exe PROPERTIES LABELS win)

# ---- ZYRFavorite.dll --------------------------------------------------------------------------------
add_test(NAME win.exports.ZYRFavorite
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRFavorite.dll
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/exports/ZYRFavorite.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
add_test(NAME win.resources.ZYRFavorite.dll
    COMMAND ${CMAKE_COMMAND} -DWINDRES=${CMAKE_RC_COMPILER} -DIMAGE=${ZYR_PACKAGE_DIR}/ZYRFavorite.dll
            -DTABLE=${CMAKE_CURRENT_LIST_DIR}/resources/ZYRFavorite.dll.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/check_resources.cmake)
set_tests_properties(win.exports.ZYRFavorite win.resources.ZYRFavorite.dll PROPERTIES LABELS win)
# The library through its exports: dialogs from its resources in every language, the settings dialog
# and the pop-up worked by a script, the registry list written back.
zyr_add_win_test(win.favorite
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/favorite_test.cpp ${PROJECT_SOURCE_DIR}/ZYRFavorite/favorite_resources.cpp
    LIBS shell32 gdi32 user32 advapi32)
target_include_directories(win.favorite PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(win.favorite ZYRFavorite_dll)
# Wine waits up to 2 s for a window manager to withdraw each closed managed window, and Xvfb runs
# none: this program's windows are made unmanaged (its own setting only), which keeps the dialogs
# the same and the run short.
add_test(NAME win.favorite_unmanaged
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add
            [[HKCU\Software\Wine\AppDefaults\win.favorite.exe\X11 Driver]] /v Managed /t REG_SZ /d N /f)
set_tests_properties(win.favorite_unmanaged PROPERTIES LABELS win ENVIRONMENT "WINEDEBUG=-all"
    RESOURCE_LOCK wine_prefix FIXTURES_SETUP favorite_unmanaged)
set_tests_properties(win.favorite PROPERTIES FIXTURES_REQUIRED favorite_unmanaged)
# The Win32 dialogs port itself, on the library's dialog resources.
zyr_add_win_test(win.dialogs_port SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialogs_port_test.cpp LIBS zyr_win32_dialogs)
add_dependencies(win.dialogs_port ZYRFavorite_dll)
# A picture of the settings dialog on Xvfb (a CI artifact under the build folder), and a check that
# it is not blank.
set(ZYR_FAVORITE_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/screenshots)
add_test(NAME win.favorite_screenshot
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/favorite_screenshot.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:win.favorite> ${ZYR_FAVORITE_SCREENSHOT_DIR})
set_tests_properties(win.favorite_screenshot PROPERTIES LABELS win ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 120
    RESOURCE_LOCK wine_prefix FIXTURES_SETUP favorite_screenshot FIXTURES_REQUIRED favorite_unmanaged)
add_test(NAME win.favorite_screenshot_check
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${ZYR_FAVORITE_SCREENSHOT_DIR}/favorite_settings.png
            -DRECT=${ZYR_FAVORITE_SCREENSHOT_DIR}/favorite_settings.rect
            -P ${CMAKE_CURRENT_LIST_DIR}/check_favorite_screenshot.cmake)
set_tests_properties(win.favorite_screenshot_check PROPERTIES LABELS win FIXTURES_REQUIRED favorite_screenshot)

# ---- The package as shipped: signatures, catalog, setup program ------------------------------------
# Every image is signed (SHA-256) with the build's test certificate and, in a release build,
# stripped with its debug information beside the package; the catalog covers ZYR.inf and ZYR.sys.
set(ZYR_SHIPPED_IMAGES ZYR.sys ZYRCmds.dll ZYRCtrl.exe ZYRFavorite.dll ZYRApix.dll ZYRInst.dll ZYRUninst.exe
    ZYRUninst.dll)
foreach(image ${ZYR_SHIPPED_IMAGES} ZYRSetup.exe)
    set(symbols "")
    if(NOT ZYR_KEEP_DEBUG AND NOT image STREQUAL "ZYRSetup.exe")
        set(symbols -DSYMBOLS=${ZYR_SYMBOLS_DIR})
    endif()
    add_test(NAME win.shipped.${image}
        COMMAND ${CMAKE_COMMAND} -DOSSLSIGNCODE=${ZYR_OSSLSIGNCODE} -DOBJDUMP=${CMAKE_OBJDUMP}
                -DCERT=${ZYR_SIGNING_CERT} -DIMAGE=${ZYR_PACKAGE_DIR}/${image} ${symbols}
                -P ${CMAKE_CURRENT_LIST_DIR}/check_shipped_image.cmake)
    set_tests_properties(win.shipped.${image} PROPERTIES LABELS win)
endforeach()
add_test(NAME win.catalog
    COMMAND ${CMAKE_COMMAND} -DOSSLSIGNCODE=${ZYR_OSSLSIGNCODE} -DOPENSSL=${ZYR_OPENSSL}
            -DCERT=${ZYR_SIGNING_CERT} -DPACKAGE=${ZYR_PACKAGE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/check_catalog.cmake)
set_tests_properties(win.catalog PROPERTIES LABELS win)
# Install, upgrade, quiet uninstall and the next logon's deferred deletion, in the test prefix.
zyr_add_win_test(win.setup_cycle SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_cycle_test.cpp LIBS advapi32 shell32)
target_include_directories(win.setup_cycle PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(win.setup_cycle ZYR_setup)
