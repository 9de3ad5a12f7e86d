// The installation ports over Win32: processes, files, device setup and session control (the calls
// the installer library and the uninstaller make).
#pragma once

#include "platform/ports/files.h"
#include "platform/ports/process.h"
#include "platform/ports/session_control.h"
#include "platform/ports/setup.h"

namespace win32 {

class Win32Processes final : public ports::Processes {
public:
    ports::Handle CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) override;
    bool Process32First(ports::Handle snapshot, ports::ProcessEntry32* entry) override;
    bool Process32Next(ports::Handle snapshot, ports::ProcessEntry32* entry) override;
    ports::Handle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle,
                              std::uint32_t processId) override;
    bool GetExitCodeProcess(ports::Handle process, std::uint32_t* exitCode) override;
    bool TerminateProcess(ports::Handle process, std::uint32_t exitCode) override;
    bool CloseHandle(ports::Handle handle) override;
    const char* GetCommandLineA() override;
    const wchar_t* GetCommandLineW() override;
};

class Win32Files final : public ports::Files {
public:
    std::uint32_t GetFileAttributesA(const char* path) override;
    std::uint32_t GetFileAttributesW(const wchar_t* path) override;
    ports::Handle FindFirstFileA(const char* pattern, ports::Win32FindDataA* data) override;
    bool FindNextFileA(ports::Handle search, ports::Win32FindDataA* data) override;
    ports::Handle FindFirstFileW(const wchar_t* pattern, ports::Win32FindDataW* data) override;
    bool FindNextFileW(ports::Handle search, ports::Win32FindDataW* data) override;
    bool FindClose(ports::Handle search) override;
    bool CopyFileA(const char* existing, const char* newFile, bool failIfExists) override;
    bool CopyFileW(const wchar_t* existing, const wchar_t* newFile, bool failIfExists) override;
    bool DeleteFileA(const char* path) override;
    bool DeleteFileW(const wchar_t* path) override;
    bool RemoveDirectoryA(const char* path) override;
    bool RemoveDirectoryW(const wchar_t* path) override;
    std::uint32_t GetTempPathA(std::uint32_t bufferLength, char* buffer) override;
    std::uint32_t GetTempPathW(std::uint32_t bufferLength, wchar_t* buffer) override;
    std::uint32_t GetWindowsDirectoryA(char* buffer, std::uint32_t size) override;
    std::uint32_t GetWindowsDirectoryW(wchar_t* buffer, std::uint32_t size) override;
};

class Win32DeviceSetup final : public ports::DeviceSetup {
public:
    ports::DevInfoSet SetupDiGetClassDevsA(const ports::Guid* classGuid, const char* enumerator,
                                           ports::WindowHandle parent, std::uint32_t flags) override;
    bool SetupDiEnumDeviceInfo(ports::DevInfoSet set, std::uint32_t index,
                               ports::SpDevInfoData* data) override;
    bool SetupDiGetDeviceRegistryPropertyA(ports::DevInfoSet set, const ports::SpDevInfoData* data,
                                           std::uint32_t property, std::uint32_t* regType,
                                           std::uint8_t* buffer, std::uint32_t bufferSize,
                                           std::uint32_t* requiredSize) override;
    bool SetupDiGetDeviceRegistryPropertyW(ports::DevInfoSet set, const ports::SpDevInfoData* data,
                                           std::uint32_t property, std::uint32_t* regType,
                                           std::uint8_t* buffer, std::uint32_t bufferSize,
                                           std::uint32_t* requiredSize) override;
    bool SetupDiDestroyDeviceInfoList(ports::DevInfoSet set) override;
    bool UpdateDriverForPlugAndPlayDevicesA(ports::WindowHandle parent, const char* hardwareId,
                                            const char* fullInfPath, std::uint32_t installFlags,
                                            std::int32_t* rebootRequired) override;
    bool UpdateDriverForPlugAndPlayDevicesW(ports::WindowHandle parent, const wchar_t* hardwareId,
                                            const wchar_t* fullInfPath, std::uint32_t installFlags,
                                            std::int32_t* rebootRequired) override;
};

class Win32SessionControl final : public ports::SessionControl {
public:
    std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t messageId,
                                 std::uint32_t languageId, char* buffer, std::uint32_t size,
                                 void* arguments) override;
    void* LocalFree(void* memory) override;
    int MessageBoxA(ports::WindowHandle owner, const char* text, const char* caption,
                    std::uint32_t type) override;
    int MessageBoxW(ports::WindowHandle owner, const wchar_t* text, const wchar_t* caption,
                    std::uint32_t type) override;
    ports::Handle GetCurrentProcess() override;
    bool OpenProcessToken(ports::Handle process, std::uint32_t desiredAccess, ports::Handle* token) override;
    bool LookupPrivilegeValueA(const char* systemName, const char* name, ports::Luid* luid) override;
    bool AdjustTokenPrivileges(ports::Handle token, bool disableAllPrivileges,
                               const ports::TokenPrivileges* newState, std::uint32_t bufferLength,
                               ports::TokenPrivileges* previousState, std::uint32_t* returnLength) override;
    bool CloseHandle(ports::Handle handle) override;
    bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) override;
};

// The process's instances (never destroyed).
Win32Processes& DefaultProcesses();
Win32Files& DefaultFiles();
Win32DeviceSetup& DefaultDeviceSetup();
Win32SessionControl& DefaultSessionControl();

} // namespace win32
