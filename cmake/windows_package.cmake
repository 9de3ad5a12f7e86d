# The Windows package (included from the top-level CMakeLists.txt in the mingw-w64 build): the
# user-mode deliverables over the Win32 ports, the INF generated from the factory values, and the
# tests of the label "win", which run under Wine (CMAKE_CROSSCOMPILING_EMULATOR) or, for the checks
# of the built images, on the build machine itself.
#
# User-mode images link -static with the posix-thread compiler, so they import only system DLLs;
# a post-build step fails the build when one imports anything else (a runtime DLL that a test
# machine would not have).
enable_language(RC)

set(ZYR_SYSTEM_DLLS "KERNEL32.dll;ADVAPI32.dll;USER32.dll;msvcrt.dll;SHELL32.dll;GDI32.dll;SETUPAPI.dll;NEWDEV.dll;ole32.dll;COMCTL32.dll;comdlg32.dll;VERSION.dll;SHLWAPI.dll;WTSAPI32.dll")

# zyr_package_image(TARGET NAME.ext): output into the package folder and check the imports.
function(zyr_package_image target fileName)
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${fileName}
        RUNTIME_OUTPUT_DIRECTORY ${ZYR_PACKAGE_DIR}
        LIBRARY_OUTPUT_DIRECTORY ${ZYR_PACKAGE_DIR})
    target_link_options(${target} PRIVATE -static -Wl,--no-insert-timestamp)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=$<TARGET_FILE:${target}>
                "-DALLOWED=${ZYR_SYSTEM_DLLS}" -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake
        VERBATIM)
endfunction()

# ---- Win32 ports ----------------------------------------------------------------------------------
add_library(zyr_win32_ports STATIC
    platform/win32/win32_desktop.cpp
    platform/win32/win32_device_channel.cpp
    platform/win32/win32_export_boundary.cpp
    platform/win32/win32_input.cpp
    platform/win32/win32_install.cpp
    platform/win32/win32_messages.cpp
    platform/win32/win32_modules.cpp
    platform/win32/win32_registry.cpp
    platform/win32/win32_shell.cpp
    platform/win32/win32_sync.cpp
    platform/win32/win32_window.cpp)
target_include_directories(zyr_win32_ports PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zyr_win32_ports PRIVATE ${ZYR_WARNINGS})
target_link_libraries(zyr_win32_ports PUBLIC advapi32 user32 shell32 shlwapi setupapi newdev wtsapi32)

# ---- ZYRCmds.dll (module name "QorCmds.dll") -------------------------------------------------------
# The same sources as the host library, with the Win32 ports as the default platform instead of the
# simulated desktop; the .def file gives the module name and the ordinals.
add_library(ZYRCmds_dll SHARED
    ZYRCmds/cmds_exports.cpp
    ZYRCmds/cmds_gestures.cpp
    ZYRCmds/cmds_registry.cpp
    ZYRCmds/cmds_registry_io.cpp
    ZYRCmds/cmds_requests.cpp
    ZYRCmds/default_platform_win32.cpp
    ZYRCmds/ZYRCmds.def
    ZYRCmds/ZYRCmds.rc)
target_include_directories(ZYRCmds_dll PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(ZYRCmds_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_libraries(ZYRCmds_dll PRIVATE zyr_win32_ports)
zyr_package_image(ZYRCmds_dll ZYRCmds)

# ---- ZYRFavorite.dll ------------------------------------------------------------------------------
# The dialogs port over the dialog manager, GDI, comctl32's image lists and comdlg32's open-file
# dialog; only the favourites library (and its tests) use it.
add_library(zyr_win32_dialogs STATIC platform/win32/win32_dialogs.cpp)
target_compile_options(zyr_win32_dialogs PRIVATE ${ZYR_WARNINGS})
target_link_libraries(zyr_win32_dialogs PUBLIC zyr_win32_ports user32 gdi32 comctl32 comdlg32)

# The host library's sources over the Win32 ports; ZYRFavorite.rc brings the dialogs in 30 languages
# (favorite_resources.rc, generated from favorite_resources.cpp's tables by gen_favorite_rc in the
# host build) and the version resource.
add_library(ZYRFavorite_dll SHARED
    ZYRFavorite/favorite_app.cpp
    ZYRFavorite/favorite_exports.cpp
    ZYRFavorite/favorite_list.cpp
    ZYRFavorite/favorite_list_box.cpp
    ZYRFavorite/favorite_resources.cpp
    ZYRFavorite/default_platform_win32.cpp
    ZYRFavorite/ZYRFavorite.def
    ZYRFavorite/ZYRFavorite.rc)
target_include_directories(ZYRFavorite_dll PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(ZYRFavorite_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_libraries(ZYRFavorite_dll PRIVATE zyr_win32_dialogs)
set_source_files_properties(ZYRFavorite/ZYRFavorite.rc PROPERTIES
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/ZYRFavorite/favorite_resources.rc)
zyr_package_image(ZYRFavorite_dll ZYRFavorite)

# ---- ZYRInst.dll (module name "QorInst.dll") -------------------------------------------------------
add_library(ZYRInst_dll SHARED
    ZYRInst/inst_exports.cpp
    ZYRInst/inst_resources.cpp
    ZYRInst/default_platform_win32.cpp
    shared/update_mouse_driver.cpp
    ZYRInst/ZYRInst.def
    ZYRInst/ZYRInst.rc)
target_include_directories(ZYRInst_dll PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(ZYRInst_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_libraries(ZYRInst_dll PRIVATE zyr_win32_ports)
zyr_package_image(ZYRInst_dll ZYRInst)

# ---- ZYRUninst.exe and the deferred-deletion ZYRUninst.dll -------------------------------------------
add_library(zyr_win_uninst STATIC
    ZYRUninst/uninst_app.cpp
    ZYRUninst/uninst_logic.cpp
    ZYRUninst/uninst_texts.cpp
    ZYRUninst/default_platform_win32.cpp
    shared/update_mouse_driver.cpp)
target_include_directories(zyr_win_uninst PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zyr_win_uninst PRIVATE ${ZYR_WARNINGS})
target_link_libraries(zyr_win_uninst PUBLIC zyr_win32_ports)

add_executable(ZYRUninst_exe WIN32 ZYRUninst/uninst_main_win32.cpp ZYRUninst/ZYRUninst.rc)
target_compile_options(ZYRUninst_exe PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_options(ZYRUninst_exe PRIVATE -municode)
target_link_libraries(ZYRUninst_exe PRIVATE zyr_win_uninst)
set_source_files_properties(ZYRUninst/ZYRUninst.rc PROPERTIES
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/ZYRUninst/ZYRUninst.manifest)
zyr_package_image(ZYRUninst_exe ZYRUninst)

add_library(ZYRUninst_dll SHARED ZYRUninst/delete_entry.cpp ZYRUninst/ZYRUninstDll.def)
target_compile_options(ZYRUninst_dll PRIVATE ${ZYR_WARNINGS})
target_link_libraries(ZYRUninst_dll PRIVATE zyr_win_uninst)
zyr_package_image(ZYRUninst_dll ZYRUninst)

# ---- ZYRCtrl.exe and the hook library ZYRApix.dll --------------------------------------------------
# The control center binds ZYRCmds, ZYRFavorite and ZYRApix by name at run time and links none. Its
# code is a library so the Windows tests can hold the built resources against its tables.
add_library(zyr_win_ctrl STATIC
    ZYRCtrl/ctrl_core.cpp
    ZYRCtrl/ctrl_desktop.cpp
    ZYRCtrl/ctrl_events.cpp
    ZYRCtrl/ctrl_logic.cpp
    ZYRCtrl/qor_ctrl_app.cpp
    ZYRCtrl/default_platform_win32.cpp)
target_include_directories(zyr_win_ctrl PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zyr_win_ctrl PRIVATE ${ZYR_WARNINGS})
target_link_libraries(zyr_win_ctrl PUBLIC zyr_win32_ports)

add_executable(ZYRCtrl_exe WIN32 ZYRCtrl/ctrl_main_win32.cpp ZYRCtrl/ZYRCtrl.rc)
target_compile_options(ZYRCtrl_exe PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_libraries(ZYRCtrl_exe PRIVATE zyr_win_ctrl)
# The script includes the generated menus and the icon and cursor files.
file(GLOB ZYR_CTRL_IMAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ZYRCtrl/res/*)
set(ZYR_CTRL_RC_INPUTS ${PROJECT_SOURCE_DIR}/ZYRCtrl/ctrl_menus.rc ${ZYR_CTRL_IMAGES})
set_source_files_properties(ZYRCtrl/ZYRCtrl.rc PROPERTIES OBJECT_DEPENDS "${ZYR_CTRL_RC_INPUTS}")
zyr_package_image(ZYRCtrl_exe ZYRCtrl)

add_library(ZYRApix_dll SHARED
    apix/apix_actions.cpp
    apix/apix_library.cpp
    apix/default_platform_win32.cpp
    apix/ZYRApix.def)
target_include_directories(ZYRApix_dll PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(ZYRApix_dll PRIVATE ${ZYR_WARNINGS})
target_link_libraries(ZYRApix_dll PRIVATE zyr_win32_ports)
zyr_package_image(ZYRApix_dll ZYRApix)

# ---- ZYR.inf ---------------------------------------------------------------------------------------
# Generated from the factory values the simulator imports (data/factory.reg): one source, two
# outputs.
set(ZYR_INF ${ZYR_PACKAGE_DIR}/ZYR.inf)
add_custom_command(OUTPUT ${ZYR_INF}
    COMMAND ${CMAKE_COMMAND} -DFACTORY=${PROJECT_SOURCE_DIR}/data/factory.reg -DOUT=${ZYR_INF}
            -P ${PROJECT_SOURCE_DIR}/cmake/gen_inf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/data/factory.reg ${PROJECT_SOURCE_DIR}/cmake/gen_inf.cmake
    COMMENT "Generating ZYR.inf from data/factory.reg"
    VERBATIM)
add_custom_target(ZYR_inf ALL DEPENDS ${ZYR_INF})

# ---- Tests (label "win") ---------------------------------------------------------------------------
option(ZYR_WIN_TESTS "Build the Windows tests (run under Wine with ctest -L win)" ON)
if(ZYR_WIN_TESTS)
    include(${PROJECT_SOURCE_DIR}/tests/win/win_tests.cmake)
endif()
