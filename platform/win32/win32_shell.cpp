// Forwarding. The two records (execute info, file info) are the port's own, converted field by
// field; a caller's size field that is not the port record's fails the call as a wrong cbSize
// would, so a record from another build of the port cannot be over-written. The process handle of
// SEE_MASK_NOCLOSEPROCESS is not in the port's record, so it is closed here at once.
#include "platform/win32/win32_shell.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>

namespace win32 {

// The raw HINSTANCE is kept as an integer, so callers can test it against 32 as Win32 callers do:
// above 32 means success and any smaller value is an error code.
ports::ShellInstance Win32Shell::ShellExecuteA(ports::WindowHandle owner, const char* operation,
                                               const char* file, const char* parameters,
                                               const char* directory, int showCommand) {
    const HINSTANCE result =
        ::ShellExecuteA(ToHwnd(owner), operation, file, parameters, directory, showCommand);
    return ports::ShellInstance{reinterpret_cast<std::uintptr_t>(result)};
}

ports::ShellInstance Win32Shell::ShellExecuteW(ports::WindowHandle owner, const wchar_t* operation,
                                               const wchar_t* file, const wchar_t* parameters,
                                               const wchar_t* directory, int showCommand) {
    const HINSTANCE result =
        ::ShellExecuteW(ToHwnd(owner), operation, file, parameters, directory, showCommand);
    return ports::ShellInstance{reinterpret_cast<std::uintptr_t>(result)};
}

ports::Bool Win32Shell::ShellExecuteExW(ports::ShellExecuteInfoW* info) {
    // A null record fails like a wrong size, setting the last error so that GetLastError reports
    // it as it would a system failure; the caller's record is left unwritten.
    if (info == nullptr || info->Size != sizeof(ports::ShellExecuteInfoW)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Zeroing leaves every field the port's record has no counterpart for null, such as the item
    // list, class name and class key.
    SHELLEXECUTEINFOW native = {};
    native.cbSize = sizeof(native);
    // The port's mask bits are handed to the system as they are.
    native.fMask = info->Mask;
    native.hwnd = ToHwnd(info->Owner);
    native.lpVerb = info->Verb;
    native.lpFile = info->File;
    native.lpParameters = info->Parameters;
    native.lpDirectory = info->Directory;
    native.nShow = info->Show;
    const BOOL ok = ::ShellExecuteExW(&native);
    // Copied back even when the call fails, because on failure the system stores its error code in
    // hInstApp.
    info->InstApp = ports::ShellInstance{reinterpret_cast<std::uintptr_t>(native.hInstApp)};
    if (native.hProcess != nullptr) {
        ::CloseHandle(native.hProcess);
    }
    return ok;
}

std::uintptr_t Win32Shell::SHGetFileInfoW(const wchar_t* path, std::uint32_t fileAttributes,
                                          ports::ShFileInfoW* info, std::uint32_t infoSize,
                                          std::uint32_t flags) {
    // Fails with the system's failure value 0 and does not touch the last error or the caller's
    // record.
    if (info == nullptr || infoSize != sizeof(ports::ShFileInfoW)) {
        return 0;
    }
    // Zeroed so that fields the chosen flags do not fill are copied back as zero and empty text.
    SHFILEINFOW native = {};
    // The result means what the system's does for these flags, for example an image list handle
    // with SHGFI_SYSICONINDEX and nonzero for success otherwise.
    const DWORD_PTR result = ::SHGetFileInfoW(path, fileAttributes, &native, sizeof(native), flags);
    // With SHGFI_ICON the icon belongs to the caller, who must destroy it; no icon means a zero
    // handle here.
    info->Icon = ports::IconHandle{reinterpret_cast<std::uintptr_t>(native.hIcon)};
    info->IconIndex = native.iIcon;
    info->Attributes = native.dwAttributes;
    // These asserts let the copies below take whole buffers, terminating nulls included, with no
    // truncation.
    static_assert(sizeof(info->DisplayName) == sizeof(native.szDisplayName), "same display-name buffer");
    static_assert(sizeof(info->TypeName) == sizeof(native.szTypeName), "same type-name buffer");
    std::memcpy(info->DisplayName, native.szDisplayName, sizeof(info->DisplayName));
    std::memcpy(info->TypeName, native.szTypeName, sizeof(info->TypeName));
    return result;
}

ports::Bool Win32Shell::PathFileExistsW(const wchar_t* path) {
    return ::PathFileExistsW(path);
}

std::int32_t Win32Shell::SHGetFolderPathW(ports::WindowHandle owner, int folder, ports::Handle token,
                                          std::uint32_t flags, wchar_t* path) {
    // Returns the system's HRESULT; path must hold MAX_PATH wide characters.
    return ::SHGetFolderPathW(ToHwnd(owner), folder, ToHandle(token), flags, path);
}

ports::Bool Win32Shell::SetCurrentDirectoryW(const wchar_t* path) {
    return ::SetCurrentDirectoryW(path);
}

// As in the system call, it returns the length without the null on success, the needed size
// including the null when the buffer is too short, and 0 on failure.
std::uint32_t Win32Shell::GetCurrentDirectoryW(std::uint32_t bufferLength, wchar_t* buffer) {
    return ::GetCurrentDirectoryW(bufferLength, buffer);
}

Win32Shell& DefaultShell() {
    // Allocated and never deleted, so the reference stays valid even while other static objects
    // are being destroyed.
    static Win32Shell* const instance = new Win32Shell();
    return *instance;
}

} // namespace win32
