// The shell as package code sees it: starting programs and documents, what the shell knows of a
// file (its icon, display name and type name), whether a path exists, the special folders, and the
// process's current folder that relative starts resolve against.
//
// Each member has the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged; the host build (platform/host/host_shell.h)
// answers from a simulated file table and records every start. Both the narrow and the wide forms of
// the start calls are here for the deliverables that use one or the other.
//
// Constants carry the values of their Win32 counterparts (named in each comment) under names of
// their own, because the Win32 names are macros in the Windows headers.
#pragma once

#include "platform/ports/dialogs.h"
#include "platform/ports/sync.h"
#include "platform/ports/window.h"

#include <cstdint>

#include "platform/ports/path_limits.h"

namespace ports {

// What ShellExecuteA/W return (HINSTANCE): above 32 means the start succeeded; 32 or less is the
// error (kShellErrFileNotFound ...).
enum class ShellInstance : std::uintptr_t {};
constexpr std::uintptr_t kShellErrFileNotFound = 2;   // SE_ERR_FNF
constexpr std::uintptr_t kShellErrPathNotFound = 3;   // SE_ERR_PNF
constexpr std::uintptr_t kShellErrAccessDenied = 5;   // SE_ERR_ACCESSDENIED
constexpr std::uintptr_t kShellErrNoAssociation = 31; // SE_ERR_NOASSOC
constexpr std::uintptr_t kShellStartedOk = 42;        // a success value (any value above 32)

// SHELLEXECUTEINFOW with the fields the package uses. Verb null is the default verb.
constexpr std::uint32_t kSeeMaskDefault = 0x00000000;        // SEE_MASK_DEFAULT
constexpr std::uint32_t kSeeMaskNoCloseProcess = 0x00000040; // SEE_MASK_NOCLOSEPROCESS
// SEE_MASK_FLAG_NO_UI: a failed start shows no error box of the shell's own; the caller reports it.
constexpr std::uint32_t kSeeMaskFlagNoUi = 0x00000400;
struct ShellExecuteInfoW {
    std::uint32_t Size = sizeof(ShellExecuteInfoW);
    std::uint32_t Mask = kSeeMaskDefault;
    WindowHandle Owner = kNoWindow;
    const wchar_t* Verb = nullptr;
    const wchar_t* File = nullptr;
    const wchar_t* Parameters = nullptr;
    const wchar_t* Directory = nullptr;
    int Show = 0;
    ShellInstance InstApp = ShellInstance{0}; // out: as ShellExecute's result
};

// SHGetFileInfoW: what to fetch, and the answer (SHFILEINFOW).
constexpr std::uint32_t kShgfiLargeIcon = 0x000000000;   // SHGFI_LARGEICON
constexpr std::uint32_t kShgfiIcon = 0x000000100;        // SHGFI_ICON
constexpr std::uint32_t kShgfiDisplayName = 0x000000200; // SHGFI_DISPLAYNAME
constexpr std::uint32_t kShgfiTypeName = 0x000000400;    // SHGFI_TYPENAME
struct ShFileInfoW {
    IconHandle Icon = kNoIcon; // the caller destroys it with DestroyIcon
    int IconIndex = 0;
    std::uint32_t Attributes = 0;
    wchar_t DisplayName[kMaxPath] = {};
    wchar_t TypeName[80] = {};
};

// SHGetFolderPathW folders.
constexpr int kCsidlWindows = 0x0024;                                  // CSIDL_WINDOWS
constexpr int kCsidlProgramFiles = 0x0026;                             // CSIDL_PROGRAM_FILES
constexpr std::int32_t kSOk = 0;                                       // S_OK
constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005); // E_FAIL

class Shell {
public:
    virtual ~Shell() = default;

    // Starts `file` with `operation` (null: the default verb). Relative files resolve against
    // `directory`, or the process's current folder when it is null.
    virtual ShellInstance ShellExecuteA(WindowHandle owner, const char* operation, const char* file,
                                        const char* parameters, const char* directory, int showCommand) = 0;
    virtual ShellInstance ShellExecuteW(WindowHandle owner, const wchar_t* operation, const wchar_t* file,
                                        const wchar_t* parameters, const wchar_t* directory,
                                        int showCommand) = 0;
    // Nonzero on success; info->InstApp carries the ShellExecute result either way.
    virtual Bool ShellExecuteExW(ShellExecuteInfoW* info) = 0;

    // Fills *info with what `flags` asks; nonzero on success, 0 when the path is unknown. infoSize
    // is sizeof(ShFileInfoW).
    virtual std::uintptr_t SHGetFileInfoW(const wchar_t* path, std::uint32_t fileAttributes,
                                          ShFileInfoW* info, std::uint32_t infoSize, std::uint32_t flags) = 0;

    // Nonzero when a file or folder exists at `path`.
    virtual Bool PathFileExistsW(const wchar_t* path) = 0;

    // Copies the folder's path (at most kMaxPath characters with the zero) into `path`.
    virtual std::int32_t SHGetFolderPathW(WindowHandle owner, int folder, Handle token, std::uint32_t flags,
                                          wchar_t* path) = 0;

    // The process's current folder. GetCurrentDirectoryW returns the length without the zero, or
    // the size needed (with the zero) when the buffer is too small.
    virtual Bool SetCurrentDirectoryW(const wchar_t* path) = 0;
    virtual std::uint32_t GetCurrentDirectoryW(std::uint32_t bufferLength, wchar_t* buffer) = 0;
};

} // namespace ports
