// Files and folders as package code sees them: attributes, searches, copies, deletions, and the
// system's temporary and Windows folders.
//
// Each member has the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged; the host build answers from the simulated
// desktop's file system (platform/host/host_files.h). Paths are Windows paths (drive, backslashes),
// compared without regard to letter case. Failing calls set the calling thread's last error
// (GetLastError of sync.h).
#pragma once

#include <cstdint>

#include "platform/ports/process.h"

namespace ports {

constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF; // INVALID_FILE_ATTRIBUTES
constexpr std::uint32_t kFileAttributeReadOnly = 0x01;       // FILE_ATTRIBUTE_READONLY
constexpr std::uint32_t kFileAttributeDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t kFileAttributeNormal = 0x80;         // FILE_ATTRIBUTE_NORMAL

// Last-error codes of the file calls (Win32 values).
constexpr std::uint32_t kErrorFileNotFoundFile = 2;  // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t kErrorPathNotFound = 3;      // ERROR_PATH_NOT_FOUND
constexpr std::uint32_t kErrorAccessDeniedFile = 5;  // ERROR_ACCESS_DENIED
constexpr std::uint32_t kErrorNoMoreFiles = 18;      // ERROR_NO_MORE_FILES
constexpr std::uint32_t kErrorSharingViolation = 32; // ERROR_SHARING_VIOLATION
constexpr std::uint32_t kErrorFileExists = 80;       // ERROR_FILE_EXISTS
constexpr std::uint32_t kErrorDirNotEmpty = 145;     // ERROR_DIR_NOT_EMPTY

struct FileTime {
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;
};

// WIN32_FIND_DATAA and WIN32_FIND_DATAW.
struct Win32FindDataA {
    std::uint32_t dwFileAttributes = 0;
    FileTime ftCreationTime;
    FileTime ftLastAccessTime;
    FileTime ftLastWriteTime;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
    std::uint32_t dwReserved0 = 0;
    std::uint32_t dwReserved1 = 0;
    char cFileName[kMaxPath] = {};
    char cAlternateFileName[14] = {};
};

struct Win32FindDataW {
    std::uint32_t dwFileAttributes = 0;
    FileTime ftCreationTime;
    FileTime ftLastAccessTime;
    FileTime ftLastWriteTime;
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
    std::uint32_t dwReserved0 = 0;
    std::uint32_t dwReserved1 = 0;
    wchar_t cFileName[kMaxPath] = {};
    wchar_t cAlternateFileName[14] = {};
};

class Files {
public:
    virtual ~Files() = default;

    // kInvalidFileAttributes when nothing exists at the path.
    virtual std::uint32_t GetFileAttributesA(const char* path) = 0;
    virtual std::uint32_t GetFileAttributesW(const wchar_t* path) = 0;

    // A search of one folder with a pattern in its last component ("*" and "?" wildcards; "*.*"
    // matches every name). Entries include "." and ".." for a folder other than a drive's root.
    // kInvalidObjectHandle (last error kErrorFileNotFoundFile or kErrorPathNotFound) when nothing
    // matches.
    virtual Handle FindFirstFileA(const char* pattern, Win32FindDataA* data) = 0;
    virtual bool FindNextFileA(Handle search, Win32FindDataA* data) = 0;
    virtual Handle FindFirstFileW(const wchar_t* pattern, Win32FindDataW* data) = 0;
    virtual bool FindNextFileW(Handle search, Win32FindDataW* data) = 0;
    virtual bool FindClose(Handle search) = 0;

    // Copies a file; with failIfExists an existing target is kept (kErrorFileExists). A read-only or
    // busy target is not replaced.
    virtual bool CopyFileA(const char* existing, const char* newFile, bool failIfExists) = 0;
    virtual bool CopyFileW(const wchar_t* existing, const wchar_t* newFile, bool failIfExists) = 0;
    // A read-only file, a file in use or a folder is not deleted.
    virtual bool DeleteFileA(const char* path) = 0;
    virtual bool DeleteFileW(const wchar_t* path) = 0;
    // Only an empty folder is removed.
    virtual bool RemoveDirectoryA(const char* path) = 0;
    virtual bool RemoveDirectoryW(const wchar_t* path) = 0;

    // The temporary folder, ending in a backslash. Returns the length copied without the zero, or
    // when the buffer is too small the size needed including the zero (nothing copied).
    virtual std::uint32_t GetTempPathA(std::uint32_t bufferLength, char* buffer) = 0;
    virtual std::uint32_t GetTempPathW(std::uint32_t bufferLength, wchar_t* buffer) = 0;
    // The Windows folder, without a trailing backslash; same results as GetTempPath.
    virtual std::uint32_t GetWindowsDirectoryA(char* buffer, std::uint32_t size) = 0;
    virtual std::uint32_t GetWindowsDirectoryW(wchar_t* buffer, std::uint32_t size) = 0;
};

} // namespace ports
