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

# ---- Test signing ----------------------------------------------------------------------------------
# Every image and the catalog are signed (SHA-256) with a test code-signing certificate that the
# build makes once per build folder: signing/zyr-test.key stays there; the certificate goes into the
# package folder as ZYRTest.cer, for the test machine's trusted stores (scripts/install-test-machine.ps1).
# The debug information of release images goes to symbols/ beside the package.
find_program(ZYR_OPENSSL openssl REQUIRED)
find_program(ZYR_OSSLSIGNCODE osslsigncode REQUIRED)
set(ZYR_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
set(ZYR_SIGNING_KEY ${ZYR_SIGNING_DIR}/zyr-test.key)
set(ZYR_SIGNING_CERT ${ZYR_SIGNING_DIR}/zyr-test.pem)
set(ZYR_SIGNING_CER ${ZYR_PACKAGE_DIR}/ZYRTest.cer)
set(ZYR_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)
add_custom_command(OUTPUT ${ZYR_SIGNING_KEY} ${ZYR_SIGNING_CERT} ${ZYR_SIGNING_CER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZYR_SIGNING_DIR} ${ZYR_PACKAGE_DIR}
    COMMAND ${ZYR_OPENSSL} req -quiet -x509 -newkey rsa:3072 -sha256 -days 3650 -nodes
            -subj "/CN=ZYR Ware Test Signing/O=Morvanta"
            -addext "basicConstraints=critical,CA:FALSE"
            -addext "keyUsage=critical,digitalSignature"
            -addext "extendedKeyUsage=codeSigning"
            -keyout ${ZYR_SIGNING_KEY} -out ${ZYR_SIGNING_CERT}
    COMMAND ${ZYR_OPENSSL} x509 -in ${ZYR_SIGNING_CERT} -outform DER -out ${ZYR_SIGNING_CER}
    COMMENT "Making the test code-signing certificate"
    VERBATIM)
add_custom_target(zyr_signing_cert DEPENDS ${ZYR_SIGNING_KEY} ${ZYR_SIGNING_CERT} ${ZYR_SIGNING_CER})
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(ZYR_KEEP_DEBUG ON)
else()
    set(ZYR_KEEP_DEBUG OFF)
endif()
set(ZYR_FINISH_ARGS -DSYMBOLS=${ZYR_SYMBOLS_DIR} -DOBJCOPY=${CMAKE_OBJCOPY} -DSTRIP=${CMAKE_STRIP}
    -DOSSLSIGNCODE=${ZYR_OSSLSIGNCODE} -DCERT=${ZYR_SIGNING_CERT} -DKEY=${ZYR_SIGNING_KEY}
    -DKEEP_DEBUG=${ZYR_KEEP_DEBUG})

# zyr_package_image(TARGET NAME.ext): output into the package folder, check the imports, strip and
# sign.
function(zyr_package_image target fileName)
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${fileName}
        RUNTIME_OUTPUT_DIRECTORY ${ZYR_PACKAGE_DIR}
        LIBRARY_OUTPUT_DIRECTORY ${ZYR_PACKAGE_DIR})
    target_link_options(${target} PRIVATE -static -Wl,--no-insert-timestamp)
    add_dependencies(${target} zyr_signing_cert)
    # A new certificate or finishing step makes the image again, so it is never left signed by an
    # older certificate.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
        ${ZYR_SIGNING_CERT} ${PROJECT_SOURCE_DIR}/cmake/finish_image.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=$<TARGET_FILE:${target}>
                "-DALLOWED=${ZYR_SYSTEM_DLLS}" -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake
        COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> ${ZYR_FINISH_ARGS}
                -P ${PROJECT_SOURCE_DIR}/cmake/finish_image.cmake
        VERBATIM)
endfunction()

# The driver's version resource, compiled here (the driver's compile options are not windres's) and
# linked into ZYR.sys as an object.
set(ZYR_DRIVER_VERSION_RES ${CMAKE_BINARY_DIR}/driver/ZYR.res.obj)
add_custom_command(OUTPUT ${ZYR_DRIVER_VERSION_RES}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -I${PROJECT_SOURCE_DIR}/driver ${PROJECT_SOURCE_DIR}/driver/ZYR.rc
            -o ${ZYR_DRIVER_VERSION_RES}
    DEPENDS ${PROJECT_SOURCE_DIR}/driver/ZYR.rc
    VERBATIM)
add_custom_target(ZYR_version_res DEPENDS ${ZYR_DRIVER_VERSION_RES})
set_source_files_properties(${ZYR_DRIVER_VERSION_RES} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
target_sources(ZYR PRIVATE ${ZYR_DRIVER_VERSION_RES})
add_dependencies(ZYR ZYR_version_res)

# The driver: its own folder copies it into the package; here that copy is finished like the rest,
# from the linked image, whenever the driver was linked again.
set(ZYR_DRIVER_FINISHED ${CMAKE_BINARY_DIR}/finished/ZYR.sys.stamp)
add_custom_command(OUTPUT ${ZYR_DRIVER_FINISHED}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=$<TARGET_FILE:ZYR> -DIMAGE=${ZYR_PACKAGE_DIR}/ZYR.sys ${ZYR_FINISH_ARGS}
            -P ${PROJECT_SOURCE_DIR}/cmake/finish_image.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/finished
    COMMAND ${CMAKE_COMMAND} -E touch ${ZYR_DRIVER_FINISHED}
    DEPENDS ZYR zyr_signing_cert ${ZYR_SIGNING_CERT} ${PROJECT_SOURCE_DIR}/cmake/finish_image.cmake
    COMMENT "Stripping and signing ZYR.sys"
    VERBATIM)
add_custom_target(ZYR_sys ALL DEPENDS ${ZYR_DRIVER_FINISHED})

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
    ZYRUninst/driver_store_win32.cpp
    shared/update_mouse_driver.cpp)
target_include_directories(zyr_win_uninst PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(zyr_win_uninst PRIVATE ${ZYR_WARNINGS})
target_link_libraries(zyr_win_uninst PUBLIC zyr_win32_ports setupapi advapi32)

add_executable(ZYRUninst_exe WIN32 ZYRUninst/uninst_main_win32.cpp ZYRUninst/ZYRUninst.rc)
target_compile_options(ZYRUninst_exe PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_options(ZYRUninst_exe PRIVATE -municode)
target_link_libraries(ZYRUninst_exe PRIVATE zyr_win_uninst)
zyr_package_image(ZYRUninst_exe ZYRUninst)

set_source_files_properties(ZYRUninst/ZYRUninst.rc PROPERTIES OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/ZYRUninst/ZYRUninst.manifest;${PROJECT_SOURCE_DIR}/ZYRUninst/uninst_strings.rc")
add_library(ZYRUninst_dll SHARED ZYRUninst/delete_entry.cpp ZYRUninst/ZYRUninstDll.def ZYRUninst/ZYRUninstDll.rc)
target_compile_options(ZYRUninst_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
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

add_executable(ZYRCtrl_exe WIN32 ZYRCtrl/ctrl_main_win32.cpp ZYRCtrl/ZYRCtrl.rc ZYRCtrl/ZYRCtrl_image.rc)
set_source_files_properties(ZYRCtrl/ZYRCtrl_image.rc PROPERTIES OBJECT_DEPENDS
    ${PROJECT_SOURCE_DIR}/ZYRCtrl/ZYRCtrl.manifest)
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
    apix/ZYRApix.def
    apix/ZYRApix.rc)
target_include_directories(ZYRApix_dll PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(ZYRApix_dll PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_WARNINGS}>)
target_link_libraries(ZYRApix_dll PRIVATE zyr_win32_ports)
zyr_package_image(ZYRApix_dll ZYRApix)

# ---- ZYR.inf ---------------------------------------------------------------------------------------
# Generated from the driver description the simulator installs (data/zyr_driver.inf, with the
# factory values of data/factory.reg) and the package list's version: one source, two outputs.
set(ZYR_INF ${ZYR_PACKAGE_DIR}/ZYR.inf)
add_custom_command(OUTPUT ${ZYR_INF}
    COMMAND ${CMAKE_COMMAND} -DDESCRIPTION=${PROJECT_SOURCE_DIR}/data/zyr_driver.inf
            -DLIST=${PROJECT_SOURCE_DIR}/setup/package.list -DOUT=${ZYR_INF}
            -P ${PROJECT_SOURCE_DIR}/cmake/gen_inf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/data/zyr_driver.inf ${PROJECT_SOURCE_DIR}/data/factory.reg
            ${PROJECT_SOURCE_DIR}/setup/package.list ${PROJECT_SOURCE_DIR}/cmake/gen_inf.cmake
    COMMENT "Generating ZYR.inf from data/zyr_driver.inf"
    VERBATIM)
add_custom_target(ZYR_inf ALL DEPENDS ${ZYR_INF})

# ---- ZYR.cat ---------------------------------------------------------------------------------------
# The driver package's catalog over ZYR.inf and the finished ZYR.sys, written by the project's own
# generator (tools/zyrcat, compiled for the build machine) and signed like the images.
find_program(ZYR_HOST_CXX NAMES c++ g++ REQUIRED)
set(ZYR_ZYRCAT ${CMAKE_BINARY_DIR}/host-tools/zyrcat)
add_custom_command(OUTPUT ${ZYR_ZYRCAT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
    COMMAND ${ZYR_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -Werror ${PROJECT_SOURCE_DIR}/tools/zyrcat/zyrcat.cpp
            -lcrypto -o ${ZYR_ZYRCAT}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/zyrcat/zyrcat.cpp
    COMMENT "Building the catalog generator for the build machine"
    VERBATIM)
set(ZYR_CATALOG ${ZYR_PACKAGE_DIR}/ZYR.cat)
add_custom_command(OUTPUT ${ZYR_CATALOG}
    COMMAND ${ZYR_ZYRCAT} ${ZYR_CATALOG}.unsigned 2:10.0 ${ZYR_INF} ${ZYR_PACKAGE_DIR}/ZYR.sys
    COMMAND ${CMAKE_COMMAND} -E remove ${ZYR_CATALOG}
    COMMAND ${ZYR_OSSLSIGNCODE} sign -certs ${ZYR_SIGNING_CERT} -key ${ZYR_SIGNING_KEY} -h sha256 -n "ZYR Ware"
            -in ${ZYR_CATALOG}.unsigned -out ${ZYR_CATALOG}
    COMMAND ${CMAKE_COMMAND} -E remove ${ZYR_CATALOG}.unsigned
    DEPENDS ${ZYR_ZYRCAT} ${ZYR_INF} ${ZYR_DRIVER_FINISHED} zyr_signing_cert ${ZYR_SIGNING_CERT}
    COMMENT "Generating and signing ZYR.cat"
    VERBATIM)
add_custom_target(ZYR_cat ALL DEPENDS ${ZYR_CATALOG})

# ---- ZYRSetup.exe ------------------------------------------------------------------------------------
# The setup program, made with NSIS from setup/ZYRSetup.nsi and the package list: the list's files
# (which must all be in the package folder by then), its registrations, the driver and the program it
# starts. factory.reg travels with the package as the record of the values the INF writes.
find_program(ZYR_MAKENSIS makensis)
if(NOT ZYR_MAKENSIS)
    message(FATAL_ERROR "makensis not found: the setup program needs NSIS (scripts/install-deps.sh installs it)")
endif()
set(ZYR_PACKAGE_LIST ${PROJECT_SOURCE_DIR}/setup/package.list)
set(ZYR_SETUP ${ZYR_PACKAGE_DIR}/ZYRSetup.exe)
set(ZYR_SETUP_NSH ${CMAKE_BINARY_DIR}/setup/package.nsh)
add_custom_command(OUTPUT ${ZYR_PACKAGE_DIR}/factory.reg
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/factory.reg ${ZYR_PACKAGE_DIR}/factory.reg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/factory.reg
    VERBATIM)
add_custom_command(OUTPUT ${ZYR_SETUP}
    COMMAND ${CMAKE_COMMAND} -DLIST=${ZYR_PACKAGE_LIST} -DPACKAGE_DIR=${ZYR_PACKAGE_DIR} -DOUT=${ZYR_SETUP_NSH}
            -P ${PROJECT_SOURCE_DIR}/cmake/gen_setup.cmake
    COMMAND ${ZYR_MAKENSIS} -V2 -NOCD -DZYR_PACKAGE_NSH=${ZYR_SETUP_NSH} -DZYR_PACKAGE_DIR=${ZYR_PACKAGE_DIR}
            -DZYR_OUT=${ZYR_SETUP} ${PROJECT_SOURCE_DIR}/setup/ZYRSetup.nsi
    DEPENDS ${ZYR_PACKAGE_LIST} ${PROJECT_SOURCE_DIR}/setup/ZYRSetup.nsi ${PROJECT_SOURCE_DIR}/cmake/gen_setup.cmake
            ${ZYR_INF} ${ZYR_PACKAGE_DIR}/factory.reg ${ZYR_CATALOG} ${ZYR_DRIVER_FINISHED}
            ZYRCmds_dll ZYRCtrl_exe ZYRFavorite_dll ZYRApix_dll ZYRInst_dll ZYRUninst_exe ZYRUninst_dll
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${ZYR_SETUP} ${ZYR_FINISH_ARGS} -DKEEP_DEBUG=ON
            -P ${PROJECT_SOURCE_DIR}/cmake/finish_image.cmake
    COMMENT "Making ZYRSetup.exe with NSIS"
    VERBATIM)
add_custom_target(ZYR_setup ALL DEPENDS ${ZYR_SETUP})

# ---- Tests (label "win") ---------------------------------------------------------------------------
option(ZYR_WIN_TESTS "Build the Windows tests (run under Wine with ctest -L win)" ON)
if(ZYR_WIN_TESTS)
    include(${PROJECT_SOURCE_DIR}/tests/win/win_tests.cmake)
endif()
