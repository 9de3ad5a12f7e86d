; ZYRSetup.exe: installs the touchpad package on 64-bit Windows.
;
;   makensis -DZYR_PACKAGE_NSH=package.nsh -DZYR_OUT=ZYRSetup.exe setup/ZYRSetup.nsi
;
; The files and registrations come from the package list (setup/package.list, written into
; ZYR_PACKAGE_NSH by cmake/gen_setup.cmake). The run:
;   1. refuses without 64-bit Windows or administrator rights;
;   2. ends a running control center through the installer library (a window titled "ZYRCtrl" is
;      asked to close, a remaining "ZYRCtrl.exe" is terminated), and waits until its image can be
;      replaced, so an upgrade replaces every file;
;   3. copies the package into "<ProgramFilesDir>\Morvanta" and writes the Run and Uninstall values;
;   4. clears this user's "Uninstalled" marker and a deferred deletion still pending from an earlier
;      removal (it would empty the new installation at the next logon);
;   5. puts the driver package into the driver store and has the installer library's ZYRInstall put
;      the INF on the PS/2 pointing device;
;   6. starts the control center, and asks for a restart only when the driver change needs one.
; "/S" runs without any window or question; the exit code then says what happened: 0 done, 3010
; done but a restart is needed, 740 no administrator rights, 216 not 64-bit Windows.
; The user's settings (HKEY_CURRENT_USER "Software\Morvanta") are left as they are.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh
!include x64.nsh
!include "${ZYR_PACKAGE_NSH}"

Name "ZYR Ware"
Caption "ZYR Ware ${ZYR_VERSION} Setup"
OutFile "${ZYR_OUT}"
InstallDir "$PROGRAMFILES64\${ZYR_FOLDER}"
ShowInstDetails show
BrandingText "ZYR Ware ${ZYR_VERSION}"
XPStyle on
Page instfiles

VIProductVersion "${ZYR_VERSION}"
VIFileVersion "${ZYR_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "ZYR Ware"
VIAddVersionKey /LANG=1033 "CompanyName" "Morvanta"
VIAddVersionKey /LANG=1033 "FileDescription" "ZYR Ware Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${ZYR_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${ZYR_VERSION}"
VIAddVersionKey /LANG=1033 "InternalName" "ZYRSetup.exe"
VIAddVersionKey /LANG=1033 "OriginalFilename" "ZYRSetup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Morvanta"

!define CURRENT_VERSION "Software\Microsoft\Windows\CurrentVersion"
!define ERROR_BAD_EXE_FORMAT 216
!define ERROR_ELEVATION_REQUIRED 740
!define ERROR_SUCCESS_REBOOT_REQUIRED 3010

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "ZYR Ware needs a 64-bit edition of Windows." /SD IDOK
        SetErrorLevel ${ERROR_BAD_EXE_FORMAT}
        Quit
    ${EndIf}
    SetRegView 64
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "Installing ZYR Ware needs administrator rights.$\r$\nRun the setup program again as an administrator." /SD IDOK
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
    ${EndIf}
    ; The folder the uninstaller and the deferred deletion look for.
    ReadRegStr $0 HKLM "${CURRENT_VERSION}" "ProgramFilesDir"
    ${If} $0 == ""
        StrCpy $0 "$PROGRAMFILES64"
    ${EndIf}
    StrCpy $INSTDIR "$0\${ZYR_FOLDER}"
FunctionEnd

; Ends a running control center with the installer library's routines, from a copy outside the
; program folder (a loaded library could not be replaced), then waits up to 10 s until the control
; center's image can be deleted, which it can only once its process has ended.
Function StopControlCenter
    InitPluginsDir
    File "/oname=$PLUGINSDIR\ZYRInst.dll" "${ZYR_PACKAGE_DIR}/ZYRInst.dll"
    System::Call `"$PLUGINSDIR\ZYRInst.dll"::CloseTaskApl(m "ZYRCtrl") p .r0 ?u`
    System::Call `"$PLUGINSDIR\ZYRInst.dll"::TerminateTaskApl(m "ZYRCtrl.exe") i .r0 ?u`
    StrCpy $1 0
    ${DoWhile} ${FileExists} "$INSTDIR\${ZYR_START}"
        Delete "$INSTDIR\${ZYR_START}"
        ${IfNot} ${FileExists} "$INSTDIR\${ZYR_START}"
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 >= 100
            DetailPrint "The running control center could not be ended."
            ${Break}
        ${EndIf}
        Sleep 100
    ${Loop}
FunctionEnd

Section "ZYR Ware"
    SetRegView 64
    SetShellVarContext all
    Call StopControlCenter

    SetOutPath "$INSTDIR"
    SetOverwrite on
    !insertmacro ZYR_PACKAGE_FILES

    !insertmacro ZYR_PACKAGE_REGISTRATIONS
    DeleteRegValue HKCU "Software\Morvanta" "Uninstalled"
    DeleteRegValue HKLM "${CURRENT_VERSION}\RunOnce" "ZYRUnst"

    ; The driver package into the driver store (SPOST_PATH), so that Plug and Play finds it for a
    ; pointing device that appears later, then onto the PS/2 pointing device.
    System::Call `setupapi::SetupCopyOEMInfW(w "$INSTDIR\${ZYR_DRIVER}", w "$INSTDIR", i 1, i 0, p 0, i 0, p 0, p 0) i .r0`
    ${If} $0 == 0
        DetailPrint "The driver package could not be added to the driver store."
    ${EndIf}
    System::Call `"$INSTDIR\ZYRInst.dll"::ZYRInstall(p 0, p 0, m "$INSTDIR\${ZYR_DRIVER}", i 1) i .r0 ?u`
    ${If} $0 == 1
        SetRebootFlag true
        DetailPrint "The driver takes effect after a restart."
    ${ElseIf} $0 != 0
        DetailPrint "No PS/2 pointing device took the driver (code $0)."
        MessageBox MB_OK|MB_ICONEXCLAMATION "The touchpad driver could not be installed on a PS/2 pointing device.$\r$\nThe programs are installed; the driver stays in the driver store." /SD IDOK
    ${EndIf}

    ${If} "${ZYR_START}" != ""
        Exec `"$INSTDIR\${ZYR_START}"`
    ${EndIf}
SectionEnd

Function .onInstSuccess
    ${If} ${RebootFlag}
        SetErrorLevel ${ERROR_SUCCESS_REBOOT_REQUIRED}
        MessageBox MB_YESNO|MB_ICONQUESTION "You must restart your system for the touchpad driver to take effect.$\r$\nRestart now?" /SD IDNO IDNO done
        Reboot
    done:
    ${EndIf}
FunctionEnd
