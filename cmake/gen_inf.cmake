# Writes the driver's INF with the factory registry values of data/factory.reg.
#   cmake -DFACTORY=data/factory.reg -DOUT=ZYR.inf -P gen_inf.cmake
#
# The factory file is the one the simulator imports, so the values a real installation writes and
# the values every simulated run starts from cannot drift apart. Only what an INF AddReg line can
# say the same way is accepted: keys, REG_SZ strings, REG_DWORD and REG_BINARY values. Anything else
# in the file (deletions, other types, a malformed line) stops the build, rather than leaving a
# value out of the installation silently.
cmake_minimum_required(VERSION 3.25)
if(NOT FACTORY OR NOT OUT)
    message(FATAL_ERROR "gen_inf: FACTORY and OUT are required")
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
if(driverVersion STREQUAL "")
    set(driverVersion "8.0.0.0")
endif()

# The date is fixed so that the same sources give the same INF.
set(inf "; ZYR.inf: installs the ZYR filter on the standard PS/2 mouse installation.
; Generated at build time from data/factory.reg; change that file, not this one.

[Version]
Signature   = \"$WINDOWS NT$\"
Class       = Mouse
ClassGUID   = {4D36E96F-E325-11CE-BFC1-08002BE10318}
Provider    = %ProviderName%
DriverVer   = 12/01/2026,${driverVersion}
CatalogFile = ZYR.cat
PnpLockdown = 1

[DestinationDirs]
DefaultDestDir = 12
ZYR_CopyFiles  = 12

[SourceDisksNames]
1 = %DiskName%,,,

[SourceDisksFiles]
ZYR.sys = 1

[Manufacturer]
%StdMfg% = ZYR_Models,NTamd64

; Generic PS/2 pointing-device identifiers; *PNP0F03 is the one the installer falls back to.
[ZYR_Models.NTamd64]
%ZYR.DeviceDesc% = ZYR_Inst, *PNP0F03
%ZYR.DeviceDesc% = ZYR_Inst, *PNP0F0B
%ZYR.DeviceDesc% = ZYR_Inst, *PNP0F0E
%ZYR.DeviceDesc% = ZYR_Inst, *PNP0F12
%ZYR.DeviceDesc% = ZYR_Inst, *PNP0F13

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
AddService = ZYR, , ZYR_Service_Inst

[ZYR_Filter_AddReg]
HKR,,\"UpperFilters\",0x00010000,\"ZYR\"

[ZYR_Service_Inst]
DisplayName    = %ZYR.ServiceDesc%
ServiceType    = 1
StartType      = 3
ErrorControl   = 1
ServiceBinary  = %12%\\ZYR.sys

[ZYR_CopyFiles]
ZYR.sys

; The factory values alone, for re-seeding a machine without reinstalling the driver.
[ZYR_Factory]
AddReg = ZYR_Factory_AddReg

[ZYR_Factory_AddReg]
${addReg}
[Strings]
ProviderName      = \"ZYR Ware\"
StdMfg            = \"(Standard mouse types)\"
DiskName          = \"ZYR installation disk\"
ZYR.DeviceDesc    = \"ZYR touchpad on PS/2 port\"
ZYR.ServiceDesc   = \"ZYR touchpad filter\"
")
string(REPLACE "\n" "\r\n" inf "${inf}")
file(WRITE "${OUT}.tmp" "${inf}")
file(RENAME "${OUT}.tmp" "${OUT}")
