# Writes the driver's INF from the package's one driver description.
#   cmake -DDESCRIPTION=data/zyr_driver.inf -DLIST=setup/package.list -DOUT=ZYR.inf -P gen_inf.cmake
#
# The description (data/zyr_driver.inf) is the file the simulator's device manager installs: its
# class, hardware identifiers, function service, upper filter and factory values (the registry
# export beside it) make the INF's models, filter registration, service and AddReg lines. The
# package list (setup/package.list) gives DriverVer's version and date and the maker. So the values a
# real installation writes and the values every simulated run starts from cannot drift apart.
#
# Only what an INF AddReg line can say the same way is accepted from the factory values: keys,
# REG_SZ strings, REG_DWORD and REG_BINARY values. Anything else in the file (deletions, other
# types, a malformed line) stops the build, rather than leaving a value out of the installation
# silently. So does a description this INF cannot express: the standard PS/2 installation it builds
# on is the i8042 port driver's, and it carries one filter.
cmake_minimum_required(VERSION 3.25)
if(NOT DESCRIPTION OR NOT LIST OR NOT OUT)
    message(FATAL_ERROR "gen_inf: DESCRIPTION, LIST and OUT are required")
endif()

# ---- The driver description ----
# Comments go first: CMake would split a line at their semicolons.
file(READ "${DESCRIPTION}" descriptionText)
string(REGEX REPLACE ";[^\n]*" "" descriptionText "${descriptionText}")
string(REPLACE "\r" "" descriptionText "${descriptionText}")
string(REPLACE "\n" ";" descriptionLines "${descriptionText}")
set(section "")
set(hardwareIds "")
set(service "")
set(filters "")
set(factoryName "")
set(classGuid "")
foreach(line IN LISTS descriptionLines)
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        continue()
    endif()
    if(line MATCHES "^\\[(.+)\\]$")
        string(TOLOWER "${CMAKE_MATCH_1}" section)
        continue()
    endif()
    if(NOT line MATCHES "^([^=]+)=(.+)$")
        message(FATAL_ERROR "${DESCRIPTION}: malformed line \"${line}\"")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" key)
    string(STRIP "${CMAKE_MATCH_2}" value)
    string(TOLOWER "${key}" key)
    if(section STREQUAL "version" AND key STREQUAL "classguid")
        set(classGuid "${value}")
    elseif(section STREQUAL "models" AND key STREQUAL "hardwareid")
        list(APPEND hardwareIds "${value}")
    elseif(section STREQUAL "install" AND key STREQUAL "service")
        set(service "${value}")
    elseif(section STREQUAL "install" AND key STREQUAL "upperfilter")
        list(APPEND filters "${value}")
    elseif(section STREQUAL "install" AND key STREQUAL "factoryvalues")
        set(factoryName "${value}")
    endif()
endforeach()
if(NOT classGuid STREQUAL "{4D36E96F-E325-11CE-BFC1-08002BE10318}")
    message(FATAL_ERROR "${DESCRIPTION}: the INF installs on the Mouse class only")
endif()
if(NOT service STREQUAL "i8042prt")
    message(FATAL_ERROR "${DESCRIPTION}: the INF builds on the i8042 port driver's installation")
endif()
list(LENGTH filters filterCount)
if(NOT filterCount EQUAL 1 OR hardwareIds STREQUAL "" OR factoryName STREQUAL "")
    message(FATAL_ERROR "${DESCRIPTION}: one UpperFilter, a HardwareId and FactoryValues are required")
endif()
set(filter "${filters}")
get_filename_component(descriptionDir "${DESCRIPTION}" DIRECTORY)
set(FACTORY "${descriptionDir}/${factoryName}")
set(models "")
foreach(id IN LISTS hardwareIds)
    string(APPEND models "%ZYR.DeviceDesc% = ZYR_Inst, ${id}\n")
endforeach()

# ---- The package version and maker ----
file(STRINGS "${LIST}" listLines)
set(packageVersion "")
set(driverDate "")
set(maker "")
foreach(line IN LISTS listLines)
    if(line MATCHES "^version[ \t]+([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)[ \t]+([0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9])[ \t]*$")
        set(packageVersion "${CMAKE_MATCH_1}")
        set(driverDate "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^uninstall[ \t]+Publisher[ \t]+(.+)$")
        string(STRIP "${CMAKE_MATCH_1}" maker)
    endif()
endforeach()
if(packageVersion STREQUAL "" OR maker STREQUAL "")
    message(FATAL_ERROR "${LIST}: the version with its date (version A.B.C.D MM/DD/YYYY) and the Publisher are required")
endif()

file(READ "${FACTORY}" text)
string(REPLACE "\r" "" text "${text}")
# CMake treats ';' as a list separator: carry it through the parser under another name.
string(REPLACE ";" "<ZYR-SEMICOLON>" text "${text}")

set(keys "")       # AddReg lines that create each key
set(values "")     # AddReg lines of the values
set(key "")
set(driverVersion "")
set(lineNo 0)
set(pending "")
set(addReg "")

function(zyr_inf_quote out value)
    string(REPLACE "\"" "\"\"" value "${value}")
    string(REPLACE "%" "%%" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(zyr_fail message)
    message(FATAL_ERROR "${FACTORY}:${lineNo}: ${message}")
endfunction()

string(LENGTH "${text}" remaining)
while(remaining GREATER 0)
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
        set(line "${text}")
        set(text "")
    else()
        string(SUBSTRING "${text}" 0 ${end} line)
        math(EXPR next "${end} + 1")
        string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    string(LENGTH "${text}" remaining)
    math(EXPR lineNo "${lineNo} + 1")

    # Byte lists continue after a trailing backslash.
    if(NOT pending STREQUAL "")
        string(STRIP "${line}" line)
        set(line "${pending}${line}")
        set(pending "")
    endif()
    if(line MATCHES "^\"(.*)\"=hex.*\\\\$" OR line MATCHES "^@=hex.*\\\\$")
        string(REGEX REPLACE "\\\\$" "" pending "${line}")
        continue()
    endif()

    if(lineNo EQUAL 1)
        if(NOT line STREQUAL "Windows Registry Editor Version 5.00")
            zyr_fail("not a registry export file (header \"${line}\")")
        endif()
        continue()
    endif()
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "" OR stripped MATCHES "^<ZYR-SEMICOLON>")
        continue()
    endif()
    string(REPLACE "<ZYR-SEMICOLON>" ";" line "${line}")

    if(line MATCHES "^\\[-")
        zyr_fail("key deletions cannot be installed")
    elseif(line MATCHES "^\\[HKEY_LOCAL_MACHINE\\\\([^]]+)\\]$")
        set(key "${CMAKE_MATCH_1}")
        set(root "HKLM")
    elseif(line MATCHES "^\\[HKEY_CURRENT_USER\\\\([^]]+)\\]$")
        set(key "${CMAKE_MATCH_1}")
        set(root "HKCU")
    elseif(line MATCHES "^\\[")
        zyr_fail("unsupported key \"${line}\"")
    else()
        if(key STREQUAL "")
            zyr_fail("value before the first key")
        endif()
        if(line MATCHES "^@=(.*)$")
            set(name "")
            set(data "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^\"(([^\"\\\\]|\\\\.)*)\"=(.*)$")
            set(name "${CMAKE_MATCH_1}")
            set(data "${CMAKE_MATCH_3}")
            string(REPLACE "\\\"" "\"" name "${name}")
            string(REPLACE "\\\\" "\\" name "${name}")
        else()
            zyr_fail("malformed value line \"${line}\"")
        endif()
        zyr_inf_quote(quotedKey "${key}")
        zyr_inf_quote(quotedName "${name}")
        if(data MATCHES "^\"(([^\"\\\\]|\\\\.)*)\"$")
            set(string "${CMAKE_MATCH_1}")
            string(REPLACE "\\\"" "\"" string "${string}")
            string(REPLACE "\\\\" "\\" string "${string}")
            if(name STREQUAL "DriverVersion")
                set(driverVersion "${string}")
            endif()
            zyr_inf_quote(quotedData "${string}")
            string(APPEND addReg "${root},${quotedKey},${quotedName},0x00000000,${quotedData}\n")
        elseif(data MATCHES "^dword:([0-9a-fA-F]+)$")
            set(hexDigits "${CMAKE_MATCH_1}")
            string(LENGTH "${hexDigits}" digits)
            if(NOT digits EQUAL 8)
                zyr_fail("dword needs 8 hex digits")
            endif()
            string(TOUPPER "${hexDigits}" hexDigits)
            string(APPEND addReg "${root},${quotedKey},${quotedName},0x00010001,0x${hexDigits}\n")
        elseif(data MATCHES "^hex:([0-9a-fA-F, ]*)$")
            string(REPLACE " " "" bytes "${CMAKE_MATCH_1}")
            if(NOT bytes STREQUAL "" AND NOT bytes MATCHES "^[0-9a-fA-F][0-9a-fA-F](,[0-9a-fA-F][0-9a-fA-F])*$")
                zyr_fail("malformed byte list")
            endif()
            if(bytes STREQUAL "")
                string(APPEND addReg "${root},${quotedKey},${quotedName},0x00000001\n")
            else()
                string(APPEND addReg "${root},${quotedKey},${quotedName},0x00000001,${bytes}\n")
            endif()
        elseif(data STREQUAL "-")
            zyr_fail("value deletions cannot be installed")
        else()
            zyr_fail("value type not supported in the INF: \"${data}\"")
        endif()
        continue()
    endif()
    # A key line: make sure the key exists even when it has no values.
    zyr_inf_quote(quotedKey "${key}")
    string(APPEND addReg "${root},${quotedKey},,0x00000010\n")
endwhile()
if(NOT pending STREQUAL "")
    zyr_fail("byte list continues past the end of the file")
endif()
if(NOT driverVersion STREQUAL "" AND NOT driverVersion STREQUAL packageVersion)
    message(FATAL_ERROR "${FACTORY}: DriverVersion ${driverVersion} differs from the package version ${packageVersion}")
endif()

# The date comes from the package list, so that the same sources give the same INF.
set(inf "; ZYR.inf: installs the ${filter} filter on the standard PS/2 mouse installation.
; Generated at build time from data/zyr_driver.inf, data/${factoryName} and setup/package.list;
; change those files, not this one.

[Version]
Signature   = \"$WINDOWS NT$\"
Class       = Mouse
ClassGUID   = {4D36E96F-E325-11CE-BFC1-08002BE10318}
Provider    = %ProviderName%
DriverVer   = ${driverDate},${packageVersion}
CatalogFile = ZYR.cat
PnpLockdown = 1

[DestinationDirs]
DefaultDestDir = 12
ZYR_CopyFiles  = 12

[SourceDisksNames]
1 = %DiskName%,,,

[SourceDisksFiles]
${filter}.sys = 1

[Manufacturer]
%MfgName% = ZYR_Models,NTamd64

; The PS/2 pointing-device identifiers of the description; *PNP0F03 is the one the installer falls
; back to.
[ZYR_Models.NTamd64]
${models}
; The standard PS/2 mouse installation with ZYR on top of it.
[ZYR_Inst.NT]
Include  = msmouse.inf
Needs    = PS2_Inst
CopyFiles = ZYR_CopyFiles
AddReg   = ZYR_Factory_AddReg

[ZYR_Inst.NT.HW]
Include = msmouse.inf
Needs   = PS2_Inst.HW
AddReg  = ZYR_Filter_AddReg

[ZYR_Inst.NT.Services]
Include    = msmouse.inf
Needs      = PS2_Inst.Services
AddService = ${filter}, , ZYR_Service_Inst

[ZYR_Filter_AddReg]
HKR,,\"UpperFilters\",0x00010000,\"${filter}\"

[ZYR_Service_Inst]
DisplayName    = %ZYR.ServiceDesc%
ServiceType    = 1
StartType      = 3
ErrorControl   = 1
ServiceBinary  = %12%\\${filter}.sys

[ZYR_CopyFiles]
${filter}.sys

; The factory values alone, for re-seeding a machine without reinstalling the driver.
[ZYR_Factory]
AddReg = ZYR_Factory_AddReg

[ZYR_Factory_AddReg]
${addReg}
[Strings]
ProviderName      = \"ZYR Ware\"
MfgName           = \"${maker}\"
DiskName          = \"ZYR installation disk\"
ZYR.DeviceDesc    = \"ZYR touchpad on PS/2 port\"
ZYR.ServiceDesc   = \"ZYR touchpad filter\"
")
string(REPLACE "\n" "\r\n" inf "${inf}")
file(WRITE "${OUT}.tmp" "${inf}")
file(RENAME "${OUT}.tmp" "${OUT}")
