// Processes as package code sees them: the system's process list, opening, reading the exit code
// and terminating a process, and the calling process's own command line.
//
// Each member has the name, parameter order and result of the Win32 call it stands for, so the
// Windows implementation forwards every call unchanged; the host build answers from the simulated
// desktop's process table (platform/host/host_processes.h). Failing calls set the calling thread's
// last error (GetLastError of sync.h).
#pragma once

#include <cstdint>

#include "platform/ports/path_limits.h"

namespace ports {

// A kernel object handle (HANDLE), defined with the waits and mutexes in sync.h; declared here so
// that this header stands on its own.
enum class Handle : std::uintptr_t;

// INVALID_HANDLE_VALUE: what the snapshot and search calls return on failure (kNullHandle is what
// OpenProcess returns).
constexpr Handle kInvalidObjectHandle = Handle{~static_cast<std::uintptr_t>(0)};

constexpr std::uint32_t kTh32csSnapProcess = 0x00000002;   // TH32CS_SNAPPROCESS
constexpr std::uint32_t kProcessTerminate = 0x0001;        // PROCESS_TERMINATE
constexpr std::uint32_t kProcessQueryInformation = 0x0400; // PROCESS_QUERY_INFORMATION
constexpr std::uint32_t kProcessAllAccess = 0x001FFFFF;    // PROCESS_ALL_ACCESS
constexpr std::uint32_t kStillActive = 259;                // STILL_ACTIVE

// PROCESSENTRY32 (narrow form): the caller sets dwSize before the first call.
struct ProcessEntry32 {
    std::uint32_t dwSize = 0;
    std::uint32_t cntUsage = 0;
    std::uint32_t th32ProcessID = 0;
    std::uintptr_t th32DefaultHeapID = 0;
    std::uint32_t th32ModuleID = 0;
    std::uint32_t cntThreads = 0;
    std::uint32_t th32ParentProcessID = 0;
    std::int32_t pcPriClassBase = 0;
    std::uint32_t dwFlags = 0;
    char szExeFile[kMaxPath] = {};
};

class Processes {
public:
    virtual ~Processes() = default;

    // A snapshot of the processes running now; kInvalidObjectHandle when none can be taken.
    virtual Handle CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) = 0;
    // The first and the next entries of a snapshot; false (last error ERROR_NO_MORE_FILES) past the
    // end, or when entry->dwSize is too small for the record.
    virtual bool Process32First(Handle snapshot, ProcessEntry32* entry) = 0;
    virtual bool Process32Next(Handle snapshot, ProcessEntry32* entry) = 0;

    // Handle{0} when the process does not exist or may not be opened with `desiredAccess`.
    virtual Handle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) = 0;
    // kStillActive while the process runs, else the code it ended with.
    virtual bool GetExitCodeProcess(Handle process, std::uint32_t* exitCode) = 0;
    virtual bool TerminateProcess(Handle process, std::uint32_t exitCode) = 0;
    // Closes a snapshot or process handle.
    virtual bool CloseHandle(Handle handle) = 0;

    // The calling process's command line as it was started.
    virtual const char* GetCommandLineA() = 0;
    virtual const wchar_t* GetCommandLineW() = 0;
};

} // namespace ports
