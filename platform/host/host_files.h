// The simulated desktop's file system: drives, folders and files with their content, behind the
// files port.
//
// It behaves as Windows does where package code depends on it: paths are Windows paths compared
// without regard to letter case (the case they were created with is kept); "/" counts as "\"; a
// path without a drive is on drive C:; a search lists "." and ".." first in any folder but a
// drive's root, then the matching names in name order; a read-only file and a file in use are
// neither deleted nor replaced; only an empty folder is removed. The temporary folder and the
// Windows folder are settable facts.
//
// The whole file system lives for one run (one instance per simulated machine) and is kept in
// memory, so every run starts from the files the test or scenario puts there and leaves nothing on
// the real disk. Every change is appended to a change log for the timeline. Calls are serialised
// by one mutex.
#pragma once

#include "platform/ports/files.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct FileChange {
    enum class Kind { MakeDirectory, Write, Copy, Delete, RemoveDirectory };
    Kind kind = Kind::Write;
    std::string path; // as the file system spells it
    std::string from; // Copy: the source

    std::string Describe() const; // one line for a timeline
};

class HostFiles final : public ports::Files {
public:
    HostFiles();

    // ---- The port ----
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

    // ---- Driving the file system (tests, simulator) ----
    // A folder with every missing folder on its path; false when a file is in the way.
    bool MakeDirectory(const std::string& path);
    // A file with this content (replacing one), its folders created; false when a folder is in
    // the way.
    bool WriteFile(const std::string& path, const std::string& content);
    std::optional<std::string> ReadFile(const std::string& path) const;
    bool Exists(const std::string& path) const;
    bool IsDirectory(const std::string& path) const;
    bool SetReadOnly(const std::string& path, bool readOnly);
    bool SetInUse(const std::string& path, bool inUse); // a process holds it open
    // Names in a folder, in name order; empty when it does not exist.
    std::vector<std::string> List(const std::string& folder) const;
    // Every path under a folder (itself excluded), in path order.
    std::vector<std::string> Tree(const std::string& folder) const;
    // Ends in a backslash (one is added when missing).
    void SetTempPath(const std::string& path);
    void SetWindowsDirectory(const std::string& path);
    std::size_t OpenSearchCount() const;
    std::vector<FileChange> Changes() const;
    void ClearChanges();

private:
    struct Entry {
        std::string path; // as created
        bool directory = false;
        bool readOnly = false;
        bool inUse = false;
        std::string content;
    };
    struct Search {
        std::vector<Entry> entries; // what the search found, "." and ".." as directories
        std::vector<std::string> names;
        std::size_t next = 0;
    };

    static std::string Normalize(const std::string& path);
    static std::string Lower(const std::string& text);
    static std::string ParentOf(const std::string& normalized);
    const Entry* Find(const std::string& normalized) const;
    bool MakeDirectoryLocked(const std::string& normalized);
    bool HasChildren(const std::string& normalized) const;
    std::vector<const Entry*> Children(const std::string& normalized) const;
    void Record(FileChange::Kind kind, const std::string& path, const std::string& from = {});
    std::uint32_t Attributes(const Entry& entry) const;

    ports::Handle FindFirst(const std::string& pattern, std::string* name, std::uint32_t* attributes,
                            std::uint64_t* size);
    bool FindNext(ports::Handle search, std::string* name, std::uint32_t* attributes, std::uint64_t* size);
    bool Copy(const std::string& existing, const std::string& newFile, bool failIfExists);
    bool Delete(const std::string& path);
    bool RemoveDirectory(const std::string& path);
    std::uint32_t Attributes(const std::string& path);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_; // by lower-case normalized path
    std::map<std::uintptr_t, Search> searches_;
    std::uintptr_t nextSearch_ = 0x5000;
    std::string tempPath_ = "C:\\Users\\User\\AppData\\Local\\Temp\\";
    std::string windowsDirectory_ = "C:\\Windows";
    std::vector<FileChange> changes_;
};

} // namespace host
