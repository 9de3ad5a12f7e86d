// The shell port over Win32: starting programs and documents, file information and icons, folders
// and the current folder.
#pragma once

#include "platform/ports/shell.h"

namespace win32 {

// Implements the shell port; the records of the Ex and file-info calls are the port's own,
// converted by the implementation.
class Win32Shell final : public ports::Shell {
public:
    ports::ShellInstance ShellExecuteA(ports::WindowHandle owner, const char* operation, const char* file,
                                       const char* parameters, const char* directory,
                                       int showCommand) override;
    ports::ShellInstance ShellExecuteW(ports::WindowHandle owner, const wchar_t* operation,
                                       const wchar_t* file, const wchar_t* parameters,
                                       const wchar_t* directory, int showCommand) override;
    // info is in and out: the Size field must equal sizeof(ports::ShellExecuteInfoW), and InstApp
    // is written back after the call.
    ports::Bool ShellExecuteExW(ports::ShellExecuteInfoW* info) override;
    // infoSize must equal sizeof(ports::ShFileInfoW), or the call answers 0 without writing info.
    std::uintptr_t SHGetFileInfoW(const wchar_t* path, std::uint32_t fileAttributes, ports::ShFileInfoW* info,
                                  std::uint32_t infoSize, std::uint32_t flags) override;
    ports::Bool PathFileExistsW(const wchar_t* path) override;
    // path must have room for MAX_PATH wide characters; the result is an HRESULT.
    std::int32_t SHGetFolderPathW(ports::WindowHandle owner, int folder, ports::Handle token,
                                  std::uint32_t flags, wchar_t* path) override;
    ports::Bool SetCurrentDirectoryW(const wchar_t* path) override;
    std::uint32_t GetCurrentDirectoryW(std::uint32_t bufferLength, wchar_t* buffer) override;
};

// The one process-wide instance, never destroyed.
Win32Shell& DefaultShell();

} // namespace win32
