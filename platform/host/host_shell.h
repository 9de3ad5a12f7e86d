// The simulated desktop's shell: a table of the files and folders the machine has, what the shell
// tells about each (display name, type name, icon), the special folders, the process's current
// folder, and a record of every program or document started, behind the shell port.
//
// Paths compare without regard to case, as on Windows. A start succeeds when its file is in the
// table (relative files resolve against the start's folder, else the current folder) and fails
// with SE_ERR_FNF otherwise; every start, failed or not, is recorded with the current folder at
// that moment, which is what the started program inherits. Icons come from the dialog manager
// (HostDialogs::CreateIcon) when one is given, so image lists can take them and leaks show.
#pragma once

#include "platform/host/host_dialogs.h"
#include "platform/ports/shell.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct ShellStart {
    std::uint64_t time = 0; // virtual clock, ns
    std::wstring verb;      // empty: the default verb
    std::wstring file;      // as the caller gave it
    std::wstring resolved;  // the full path started (empty when not found)
    std::wstring parameters;
    std::wstring directory;        // as the caller gave it
    std::wstring currentDirectory; // the process's current folder at the start
    int show = 0;
    std::uint32_t mask = 0; // ShellExecuteExW's mask (kSeeMaskFlagNoUi: the caller reports failures)
    bool started = false;

    std::string Describe() const; // one line for a timeline
};

class HostShell final : public ports::Shell {
public:
    explicit HostShell(HostDialogs* dialogs = nullptr);

    // ---- The port ----
    ports::ShellInstance ShellExecuteA(ports::WindowHandle owner, const char* operation, const char* file,
                                       const char* parameters, const char* directory,
                                       int showCommand) override;
    ports::ShellInstance ShellExecuteW(ports::WindowHandle owner, const wchar_t* operation,
                                       const wchar_t* file, const wchar_t* parameters,
                                       const wchar_t* directory, int showCommand) override;
    ports::Bool ShellExecuteExW(ports::ShellExecuteInfoW* info) override;
    std::uintptr_t SHGetFileInfoW(const wchar_t* path, std::uint32_t fileAttributes, ports::ShFileInfoW* info,
                                  std::uint32_t infoSize, std::uint32_t flags) override;
    ports::Bool PathFileExistsW(const wchar_t* path) override;
    std::int32_t SHGetFolderPathW(ports::WindowHandle owner, int folder, ports::Handle token,
                                  std::uint32_t flags, wchar_t* path) override;
    ports::Bool SetCurrentDirectoryW(const wchar_t* path) override;
    std::uint32_t GetCurrentDirectoryW(std::uint32_t bufferLength, wchar_t* buffer) override;

    // ---- The machine's files ----
    // A file with what the shell says of it; empty names take the shell's usual ones (the file name
    // without its extension; "Application" for .exe, "Shortcut" for .lnk, "Text Document" for .txt,
    // else the extension in capitals and " File").
    void AddFile(const std::wstring& path, const std::wstring& displayName = L"",
                 const std::wstring& typeName = L"");
    void AddFolder(const std::wstring& path);
    bool RemoveFile(const std::wstring& path);
    bool Exists(const std::wstring& path) const;

    std::vector<ShellStart> Starts() const;
    void ClearStarts();
    // Called with every start as it happens (the simulator's timeline).
    void SetStartObserver(std::function<void(const ShellStart&)> observer);

private:
    struct Entry {
        std::wstring path;
        std::wstring displayName;
        std::wstring typeName;
        bool folder = false;
    };
    const Entry* FindLocked(const std::wstring& path) const;
    const Entry* FindUnlocked(const std::wstring& path); // takes the mutex; the pointer is only tested
    ports::ShellInstance Start(const std::wstring& verb, const std::wstring& file,
                               const std::wstring& parameters, const std::wstring& directory, int show,
                               std::uint32_t mask = 0);

    mutable std::mutex mutex_;
    HostDialogs* dialogs_;
    std::map<std::wstring, Entry> entries_; // by case-folded path
    std::wstring currentDirectory_ = L"C:\\Windows\\system32";
    std::vector<ShellStart> starts_;
    std::function<void(const ShellStart&)> observer_;
    std::uintptr_t nextIcon_ = 0x90000;
};

} // namespace host
