// The sync and system ports over Win32: named events and mutexes, waits, threads, critical
// sections, the last error, access lists; the Windows version, UI language and console session.
#pragma once

#include "platform/ports/sync.h"
#include "platform/ports/system.h"

namespace win32 {

// Implements the sync port; the implementation converts handles, thread routines and access
// entries where the port's types differ from the system's.
class Win32Sync final : public ports::Sync {
public:
    // An empty or null name creates an unnamed event.
    ports::Handle CreateEventA(ports::Bool manualReset, ports::Bool initialState, const char* name) override;
    ports::Handle CreateEventW(ports::Bool manualReset, ports::Bool initialState,
                               const wchar_t* name) override;
    ports::Handle OpenEventA(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                             const char* name) override;
    ports::Handle OpenEventW(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                             const wchar_t* name) override;
    ports::Bool SetEvent(ports::Handle event) override;
    ports::Bool ResetEvent(ports::Handle event) override;
    ports::Handle CreateMutexA(ports::Bool initialOwner, const char* name) override;
    ports::Handle CreateMutexW(ports::Bool initialOwner, const wchar_t* name) override;
    ports::Handle OpenMutexA(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                             const char* name) override;
    ports::Handle OpenMutexW(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                             const wchar_t* name) override;
    ports::Bool ReleaseMutex(ports::Handle mutex) override;
    std::uint32_t WaitForSingleObject(ports::Handle object, std::uint32_t milliseconds) override;
    // count must be from 1 to the system's limit of 64, and handles must not be null; otherwise
    // the result is WAIT_FAILED.
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const ports::Handle* handles,
                                         ports::Bool waitAll, std::uint32_t milliseconds) override;
    void Sleep(std::uint32_t milliseconds) override;
    ports::Bool CloseHandle(ports::Handle object) override;
    // start must not be null; the routine's result becomes the thread's exit code.
    ports::Handle CreateThread(ports::ThreadStartRoutine start, void* parameter, std::uint32_t creationFlags,
                               std::uint32_t* threadId) override;
    ports::Bool SetThreadPriority(ports::Handle thread, int priority) override;
    int GetThreadPriority(ports::Handle thread) override;
    std::uint32_t GetCurrentThreadId() override;
    ports::Bool GetExitCodeThread(ports::Handle thread, std::uint32_t* exitCode) override;
    std::uint32_t GetLastError() override;
    void SetLastError(std::uint32_t error) override;
    // Each section is initialized once, entered and left in pairs, then deleted before its storage
    // is reused.
    ports::Bool InitializeCriticalSectionAndSpinCount(ports::CriticalSection* section,
                                                      std::uint32_t spinCount) override;
    void EnterCriticalSection(ports::CriticalSection* section) override;
    void LeaveCriticalSection(ports::CriticalSection* section) override;
    void DeleteCriticalSection(ports::CriticalSection* section) override;
    // Only subAuthorityCount of the eight sub-authorities are used; the SID is released with
    // FreeSid.
    ports::Bool AllocateAndInitializeSid(const ports::SidIdentifierAuthority* authority,
                                         std::uint8_t subAuthorityCount, std::uint32_t subAuthority0,
                                         std::uint32_t subAuthority1, std::uint32_t subAuthority2,
                                         std::uint32_t subAuthority3, std::uint32_t subAuthority4,
                                         std::uint32_t subAuthority5, std::uint32_t subAuthority6,
                                         std::uint32_t subAuthority7, ports::Sid** sid) override;
    void* FreeSid(ports::Sid* sid) override;
    // The DACL points into the descriptor; a caller that takes the descriptor frees it with
    // LocalFree.
    std::uint32_t GetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                        std::uint32_t securityInfo, ports::Acl** dacl,
                                        ports::SecurityDescriptor** descriptor) override;
    // The new list comes from the system and is freed with LocalFree; errors are returned, not set
    // as the last error.
    std::uint32_t SetEntriesInAclA(std::uint32_t count, const ports::ExplicitAccess* entries,
                                   ports::Acl* oldAcl, ports::Acl** newAcl) override;
    std::uint32_t SetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                        std::uint32_t securityInfo, ports::Acl* dacl) override;
    void* LocalFree(void* memory) override;
};

// Implements the system port: version, user interface language and console session.
class Win32System final : public ports::System {
public:
    // info's size field must equal sizeof(OSVERSIONINFOA); returns 1 on success and 0 otherwise.
    std::int32_t GetVersionExA(ports::OsVersionInfoA* info) override;
    std::uint16_t GetUserDefaultUILanguage() override;
    std::uint32_t WTSGetActiveConsoleSessionId() override;
};

// Process-wide instances, never destroyed.
Win32Sync& DefaultSync();
Win32System& DefaultSystem();

} // namespace win32
