// Forwarding only. Records that the ports define field for field like their Win32 counterparts
// (process entries, find data, device-info data, token privileges) are copied field by field at the
// call, never reinterpreted, so a difference in padding or size fields cannot corrupt either side;
// each port record's size field is the port's own, as its callers set it.
#include "platform/win32/win32_install.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <newdev.h>
#include <setupapi.h>
#include <tlhelp32.h>

#include <cstring>

namespace win32 {

namespace {

void CopyEntry(const PROCESSENTRY32& from, ports::ProcessEntry32* to) {
    to->cntUsage = from.cntUsage;
    to->th32ProcessID = from.th32ProcessID;
    to->th32DefaultHeapID = from.th32DefaultHeapID;
    to->th32ModuleID = from.th32ModuleID;
    to->cntThreads = from.cntThreads;
    to->th32ParentProcessID = from.th32ParentProcessID;
    to->pcPriClassBase = from.pcPriClassBase;
    to->dwFlags = from.dwFlags;
    static_assert(sizeof(to->szExeFile) == sizeof(from.szExeFile), "same path buffer");
    std::memcpy(to->szExeFile, from.szExeFile, sizeof(to->szExeFile));
    to->szExeFile[sizeof(to->szExeFile) - 1] = '\0';
}

template <typename Port, typename Native>
void CopyFindData(const Native& from, Port* to) {
    to->dwFileAttributes = from.dwFileAttributes;
    to->ftCreationTime = {from.ftCreationTime.dwLowDateTime, from.ftCreationTime.dwHighDateTime};
    to->ftLastAccessTime = {from.ftLastAccessTime.dwLowDateTime, from.ftLastAccessTime.dwHighDateTime};
    to->ftLastWriteTime = {from.ftLastWriteTime.dwLowDateTime, from.ftLastWriteTime.dwHighDateTime};
    to->nFileSizeHigh = from.nFileSizeHigh;
    to->nFileSizeLow = from.nFileSizeLow;
    to->dwReserved0 = from.dwReserved0;
    to->dwReserved1 = from.dwReserved1;
    static_assert(sizeof(to->cFileName) == sizeof(from.cFileName), "same name buffer");
    static_assert(sizeof(to->cAlternateFileName) == sizeof(from.cAlternateFileName),
                  "same short-name buffer");
    std::memcpy(to->cFileName, from.cFileName, sizeof(to->cFileName));
    std::memcpy(to->cAlternateFileName, from.cAlternateFileName, sizeof(to->cAlternateFileName));
}

GUID ToGuid(const ports::Guid& guid) {
    GUID native;
    native.Data1 = guid.Data1;
    native.Data2 = guid.Data2;
    native.Data3 = guid.Data3;
    std::memcpy(native.Data4, guid.Data4, sizeof(native.Data4));
    return native;
}

ports::Guid FromGuid(const GUID& native) {
    ports::Guid guid;
    guid.Data1 = native.Data1;
    guid.Data2 = native.Data2;
    guid.Data3 = native.Data3;
    std::memcpy(guid.Data4, native.Data4, sizeof(guid.Data4));
    return guid;
}

SP_DEVINFO_DATA ToDevInfo(const ports::SpDevInfoData& data) {
    SP_DEVINFO_DATA native = {};
    native.cbSize = sizeof(native);
    native.ClassGuid = ToGuid(data.ClassGuid);
    native.DevInst = data.DevInst;
    native.Reserved = data.Reserved;
    return native;
}

HDEVINFO ToDevInfoSet(ports::DevInfoSet set) {
    return reinterpret_cast<HDEVINFO>(static_cast<std::uintptr_t>(set));
}

DWORD* ToDword(std::uint32_t* value) {
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "DWORD outputs pass through");
    return reinterpret_cast<DWORD*>(value);
}

} // namespace

// ---- Processes ----------------------------------------------------------------------------------

ports::Handle Win32Processes::CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) {
    return FromHandle(::CreateToolhelp32Snapshot(flags, processId));
}

bool Win32Processes::Process32First(ports::Handle snapshot, ports::ProcessEntry32* entry) {
    PROCESSENTRY32 native = {};
    native.dwSize = sizeof(native);
    if (entry == nullptr || !::Process32First(ToHandle(snapshot), &native)) {
        return false;
    }
    CopyEntry(native, entry);
    return true;
}

bool Win32Processes::Process32Next(ports::Handle snapshot, ports::ProcessEntry32* entry) {
    PROCESSENTRY32 native = {};
    native.dwSize = sizeof(native);
    if (entry == nullptr || !::Process32Next(ToHandle(snapshot), &native)) {
        return false;
    }
    CopyEntry(native, entry);
    return true;
}

ports::Handle Win32Processes::OpenProcess(std::uint32_t desiredAccess, bool inheritHandle,
                                          std::uint32_t processId) {
    return FromHandle(::OpenProcess(desiredAccess, inheritHandle ? TRUE : FALSE, processId));
}

bool Win32Processes::GetExitCodeProcess(ports::Handle process, std::uint32_t* exitCode) {
    DWORD code = 0;
    const bool ok = ::GetExitCodeProcess(ToHandle(process), &code) != 0;
    if (ok && exitCode != nullptr) {
        *exitCode = code;
    }
    return ok;
}

bool Win32Processes::TerminateProcess(ports::Handle process, std::uint32_t exitCode) {
    return ::TerminateProcess(ToHandle(process), exitCode) != 0;
}

bool Win32Processes::CloseHandle(ports::Handle handle) {
    return ::CloseHandle(ToHandle(handle)) != 0;
}

const char* Win32Processes::GetCommandLineA() {
    return ::GetCommandLineA();
}

const wchar_t* Win32Processes::GetCommandLineW() {
    return ::GetCommandLineW();
}

// ---- Files --------------------------------------------------------------------------------------

std::uint32_t Win32Files::GetFileAttributesA(const char* path) {
    return ::GetFileAttributesA(path);
}

std::uint32_t Win32Files::GetFileAttributesW(const wchar_t* path) {
    return ::GetFileAttributesW(path);
}

ports::Handle Win32Files::FindFirstFileA(const char* pattern, ports::Win32FindDataA* data) {
    WIN32_FIND_DATAA native = {};
    const HANDLE search = ::FindFirstFileA(pattern, &native);
    if (search != INVALID_HANDLE_VALUE && data != nullptr) {
        CopyFindData(native, data);
    }
    return FromHandle(search);
}

bool Win32Files::FindNextFileA(ports::Handle search, ports::Win32FindDataA* data) {
    WIN32_FIND_DATAA native = {};
    if (!::FindNextFileA(ToHandle(search), &native)) {
        return false;
    }
    if (data != nullptr) {
        CopyFindData(native, data);
    }
    return true;
}

ports::Handle Win32Files::FindFirstFileW(const wchar_t* pattern, ports::Win32FindDataW* data) {
    WIN32_FIND_DATAW native = {};
    const HANDLE search = ::FindFirstFileW(pattern, &native);
    if (search != INVALID_HANDLE_VALUE && data != nullptr) {
        CopyFindData(native, data);
    }
    return FromHandle(search);
}

bool Win32Files::FindNextFileW(ports::Handle search, ports::Win32FindDataW* data) {
    WIN32_FIND_DATAW native = {};
    if (!::FindNextFileW(ToHandle(search), &native)) {
        return false;
    }
    if (data != nullptr) {
        CopyFindData(native, data);
    }
    return true;
}

bool Win32Files::FindClose(ports::Handle search) {
    return ::FindClose(ToHandle(search)) != 0;
}

bool Win32Files::CopyFileA(const char* existing, const char* newFile, bool failIfExists) {
    return ::CopyFileA(existing, newFile, failIfExists ? TRUE : FALSE) != 0;
}

bool Win32Files::CopyFileW(const wchar_t* existing, const wchar_t* newFile, bool failIfExists) {
    return ::CopyFileW(existing, newFile, failIfExists ? TRUE : FALSE) != 0;
}

bool Win32Files::DeleteFileA(const char* path) {
    return ::DeleteFileA(path) != 0;
}

bool Win32Files::DeleteFileW(const wchar_t* path) {
    return ::DeleteFileW(path) != 0;
}

bool Win32Files::RemoveDirectoryA(const char* path) {
    return ::RemoveDirectoryA(path) != 0;
}

bool Win32Files::RemoveDirectoryW(const wchar_t* path) {
    return ::RemoveDirectoryW(path) != 0;
}

std::uint32_t Win32Files::GetTempPathA(std::uint32_t bufferLength, char* buffer) {
    return ::GetTempPathA(bufferLength, buffer);
}

std::uint32_t Win32Files::GetTempPathW(std::uint32_t bufferLength, wchar_t* buffer) {
    return ::GetTempPathW(bufferLength, buffer);
}

std::uint32_t Win32Files::GetWindowsDirectoryA(char* buffer, std::uint32_t size) {
    return ::GetWindowsDirectoryA(buffer, size);
}

std::uint32_t Win32Files::GetWindowsDirectoryW(wchar_t* buffer, std::uint32_t size) {
    return ::GetWindowsDirectoryW(buffer, size);
}

// ---- Device setup -------------------------------------------------------------------------------

ports::DevInfoSet Win32DeviceSetup::SetupDiGetClassDevsA(const ports::Guid* classGuid, const char* enumerator,
                                                         ports::WindowHandle parent, std::uint32_t flags) {
    GUID native;
    if (classGuid != nullptr) {
        native = ToGuid(*classGuid);
    }
    const HDEVINFO set =
        ::SetupDiGetClassDevsA(classGuid != nullptr ? &native : nullptr, enumerator, ToHwnd(parent), flags);
    return ports::DevInfoSet{reinterpret_cast<std::uintptr_t>(set)};
}

bool Win32DeviceSetup::SetupDiEnumDeviceInfo(ports::DevInfoSet set, std::uint32_t index,
                                             ports::SpDevInfoData* data) {
    SP_DEVINFO_DATA native = {};
    native.cbSize = sizeof(native);
    if (!::SetupDiEnumDeviceInfo(ToDevInfoSet(set), index, &native)) {
        return false;
    }
    if (data != nullptr) {
        data->ClassGuid = FromGuid(native.ClassGuid);
        data->DevInst = native.DevInst;
        data->Reserved = native.Reserved;
    }
    return true;
}

bool Win32DeviceSetup::SetupDiGetDeviceRegistryPropertyA(ports::DevInfoSet set,
                                                         const ports::SpDevInfoData* data,
                                                         std::uint32_t property, std::uint32_t* regType,
                                                         std::uint8_t* buffer, std::uint32_t bufferSize,
                                                         std::uint32_t* requiredSize) {
    if (data == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SP_DEVINFO_DATA native = ToDevInfo(*data);
    return ::SetupDiGetDeviceRegistryPropertyA(ToDevInfoSet(set), &native, property, ToDword(regType), buffer,
                                               bufferSize, ToDword(requiredSize)) != 0;
}

bool Win32DeviceSetup::SetupDiGetDeviceRegistryPropertyW(ports::DevInfoSet set,
                                                         const ports::SpDevInfoData* data,
                                                         std::uint32_t property, std::uint32_t* regType,
                                                         std::uint8_t* buffer, std::uint32_t bufferSize,
                                                         std::uint32_t* requiredSize) {
    if (data == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SP_DEVINFO_DATA native = ToDevInfo(*data);
    return ::SetupDiGetDeviceRegistryPropertyW(ToDevInfoSet(set), &native, property, ToDword(regType), buffer,
                                               bufferSize, ToDword(requiredSize)) != 0;
}

bool Win32DeviceSetup::SetupDiDestroyDeviceInfoList(ports::DevInfoSet set) {
    return ::SetupDiDestroyDeviceInfoList(ToDevInfoSet(set)) != 0;
}

bool Win32DeviceSetup::UpdateDriverForPlugAndPlayDevicesA(ports::WindowHandle parent, const char* hardwareId,
                                                          const char* fullInfPath, std::uint32_t installFlags,
                                                          std::int32_t* rebootRequired) {
    BOOL reboot = FALSE;
    const bool ok = ::UpdateDriverForPlugAndPlayDevicesA(ToHwnd(parent), hardwareId, fullInfPath,
                                                         installFlags, &reboot) != 0;
    if (rebootRequired != nullptr) {
        *rebootRequired = reboot;
    }
    return ok;
}

bool Win32DeviceSetup::UpdateDriverForPlugAndPlayDevicesW(ports::WindowHandle parent,
                                                          const wchar_t* hardwareId,
                                                          const wchar_t* fullInfPath,
                                                          std::uint32_t installFlags,
                                                          std::int32_t* rebootRequired) {
    BOOL reboot = FALSE;
    const bool ok = ::UpdateDriverForPlugAndPlayDevicesW(ToHwnd(parent), hardwareId, fullInfPath,
                                                         installFlags, &reboot) != 0;
    if (rebootRequired != nullptr) {
        *rebootRequired = reboot;
    }
    return ok;
}

// ---- Session control ----------------------------------------------------------------------------

std::uint32_t Win32SessionControl::FormatMessageA(std::uint32_t flags, const void* source,
                                                  std::uint32_t messageId, std::uint32_t languageId,
                                                  char* buffer, std::uint32_t size, void* arguments) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really where the allocated text's address goes,
    // exactly as in the Win32 call.
    return ::FormatMessageA(flags, source, messageId, languageId, buffer, size,
                            static_cast<va_list*>(arguments));
}

void* Win32SessionControl::LocalFree(void* memory) {
    return ::LocalFree(memory);
}

int Win32SessionControl::MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                                     std::uint32_t type) {
    return ::MessageBoxA(ToHwnd(owner), text, caption, type);
}

int Win32SessionControl::MessageBoxW(ports::WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                                     std::uint32_t type) {
    return ::MessageBoxW(ToHwnd(owner), text, caption, type);
}

ports::Handle Win32SessionControl::GetCurrentProcess() {
    return FromHandle(::GetCurrentProcess());
}

bool Win32SessionControl::OpenProcessToken(ports::Handle process, std::uint32_t desiredAccess,
                                           ports::Handle* token) {
    HANDLE opened = nullptr;
    const bool ok = ::OpenProcessToken(ToHandle(process), desiredAccess, &opened) != 0;
    if (token != nullptr) {
        *token = FromHandle(opened);
    }
    return ok;
}

bool Win32SessionControl::LookupPrivilegeValueA(const char* systemName, const char* name, ports::Luid* luid) {
    LUID native = {};
    if (!::LookupPrivilegeValueA(systemName, name, &native)) {
        return false;
    }
    if (luid != nullptr) {
        luid->LowPart = native.LowPart;
        luid->HighPart = native.HighPart;
    }
    return true;
}

bool Win32SessionControl::AdjustTokenPrivileges(ports::Handle token, bool disableAllPrivileges,
                                                const ports::TokenPrivileges* newState,
                                                std::uint32_t bufferLength,
                                                ports::TokenPrivileges* previousState,
                                                std::uint32_t* returnLength) {
    // The package adjusts one privilege at a time; the port's record holds exactly one.
    TOKEN_PRIVILEGES next = {};
    if (newState != nullptr) {
        next.PrivilegeCount = newState->PrivilegeCount > 1 ? 1 : newState->PrivilegeCount;
        next.Privileges[0].Luid.LowPart = newState->Privileges[0].Luid.LowPart;
        next.Privileges[0].Luid.HighPart = newState->Privileges[0].Luid.HighPart;
        next.Privileges[0].Attributes = newState->Privileges[0].Attributes;
    }
    TOKEN_PRIVILEGES previous = {};
    DWORD length = 0;
    const bool wantPrevious = previousState != nullptr && bufferLength >= sizeof(ports::TokenPrivileges);
    const bool ok = ::AdjustTokenPrivileges(
                        ToHandle(token), disableAllPrivileges ? TRUE : FALSE,
                        newState != nullptr ? &next : nullptr, wantPrevious ? sizeof(previous) : 0,
                        wantPrevious ? &previous : nullptr, returnLength != nullptr ? &length : nullptr) != 0;
    if (ok && wantPrevious) {
        previousState->PrivilegeCount = previous.PrivilegeCount > 1 ? 1 : previous.PrivilegeCount;
        previousState->Privileges[0].Luid.LowPart = previous.Privileges[0].Luid.LowPart;
        previousState->Privileges[0].Luid.HighPart = previous.Privileges[0].Luid.HighPart;
        previousState->Privileges[0].Attributes = previous.Privileges[0].Attributes;
    }
    if (returnLength != nullptr) {
        *returnLength = length;
    }
    return ok;
}

bool Win32SessionControl::CloseHandle(ports::Handle handle) {
    return ::CloseHandle(ToHandle(handle)) != 0;
}

bool Win32SessionControl::ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) {
    return ::ExitWindowsEx(flags, reason) != 0;
}

// Never destroyed, like the other Win32 ports.
Win32Processes& DefaultProcesses() {
    static Win32Processes* const instance = new Win32Processes();
    return *instance;
}

Win32Files& DefaultFiles() {
    static Win32Files* const instance = new Win32Files();
    return *instance;
}

Win32DeviceSetup& DefaultDeviceSetup() {
    static Win32DeviceSetup* const instance = new Win32DeviceSetup();
    return *instance;
}

Win32SessionControl& DefaultSessionControl() {
    static Win32SessionControl* const instance = new Win32SessionControl();
    return *instance;
}

} // namespace win32
