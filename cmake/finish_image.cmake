# Makes a built image ready to ship: its debug information and symbols go into a file of their own
# beside the package (with a link to it in the image), the image is stripped, and then signed with the test
# code-signing certificate (SHA-256 Authenticode).
#   cmake -DIMAGE=<file> [-DSOURCE=<file>] -DSYMBOLS=<dir> -DOBJCOPY=<objcopy> -DSTRIP=<strip>
#         -DOSSLSIGNCODE=<osslsigncode> -DCERT=<pem> -DKEY=<pem> [-DKEEP_DEBUG=ON] -P finish_image.cmake
# SOURCE, when given, is copied to IMAGE first (an image the build places into the package folder by
# a copy). KEEP_DEBUG=ON leaves the debug information in the image (a debug build).
cmake_minimum_required(VERSION 3.25)
foreach(var IMAGE SYMBOLS OBJCOPY STRIP OSSLSIGNCODE CERT KEY)
    if(NOT ${var})
        message(FATAL_ERROR "finish_image: ${var} is required")
    endif()
endforeach()

function(zyr_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "finish_image: ${ARGN} failed (${rc}):\n${out}${err}")
    endif()
endfunction()

if(SOURCE)
    file(COPY_FILE "${SOURCE}" "${IMAGE}")
endif()
get_filename_component(name "${IMAGE}" NAME)
if(NOT KEEP_DEBUG)
    file(MAKE_DIRECTORY "${SYMBOLS}")
    set(debug "${SYMBOLS}/${name}.debug")
    zyr_run(${OBJCOPY} --only-keep-debug "${IMAGE}" "${debug}")
    zyr_run(${STRIP} --strip-all "${IMAGE}")
    # The link names the file only; a debugger looks for it beside the image or in its search path.
    zyr_run(${OBJCOPY} "--add-gnu-debuglink=${debug}" "${IMAGE}")
endif()
file(REMOVE "${IMAGE}.signed")
zyr_run(${OSSLSIGNCODE} sign -certs "${CERT}" -key "${KEY}" -h sha256 -n "ZYR Ware" -in "${IMAGE}" -out "${IMAGE}.signed")
file(RENAME "${IMAGE}.signed" "${IMAGE}")
file(CHMOD "${IMAGE}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
