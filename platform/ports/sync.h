// Kernel objects of user mode as package code sees them: named events and mutexes, waits, threads,
// critical sections, the thread's last error, and the access lists of named objects.
//
// Each member has the name, the parameter order and the results of the Win32 call it stands for, so
// the Windows build implements it by forwarding every call to that one function, and the host build
// (platform/host) by a simulated object manager whose named events are the kernel stand-in's, so a
// KeSetEvent of the driver wakes a wait here. Parameters that no package code uses (security
// attributes, stack sizes, the inherit flag's counterparts, the owner/group/SACL outputs of the
// security calls) are left out; the Windows implementation passes 0 or a null pointer for them.
//
// Constants carry the values of their Win32 counterparts (named in each comment) under names of
// their own, because the Win32 names are macros in the Windows headers.
//
// Every call that can block (the waits, EnterCriticalSection, Sleep) is a point where the host's
// scheduler may hand the processor to another package thread; package code blocks in no other way.
#pragma once

#include "platform/ports/device_channel.h"
#include "platform/ports/registry.h"

#include <cstdint>

namespace ports {

// ---- Handles and basic types --------------------------------------------------------------------

// A handle to an event, a mutex or a thread (HANDLE). Zero is no handle: CreateEvent, OpenEvent,
// CreateMutex, OpenMutex and CreateThread return it on failure.
enum class Handle : std::uintptr_t {};
constexpr Handle kNullHandle = Handle{0};

// Win32 BOOL.
using Bool = std::int32_t;

// ---- Errors (GetLastError) ----------------------------------------------------------------------
// kErrorSuccess, kErrorFileNotFound, kErrorAccessDenied, kErrorInvalidHandle and
// kErrorInvalidParameter are registry.h's (the same Win32 codes); kGenericRead and kGenericWrite
// are device_channel.h's.

constexpr std::uint32_t kErrorNotEnoughMemory = 8; // ERROR_NOT_ENOUGH_MEMORY
constexpr std::uint32_t kErrorInvalidName = 123;   // ERROR_INVALID_NAME
constexpr std::uint32_t kErrorModNotFound = 126;   // ERROR_MOD_NOT_FOUND
constexpr std::uint32_t kErrorProcNotFound = 127;  // ERROR_PROC_NOT_FOUND
constexpr std::uint32_t kErrorAlreadyExists = 183; // ERROR_ALREADY_EXISTS: Create opened an existing object
constexpr std::uint32_t kErrorNotOwner = 288;      // ERROR_NOT_OWNER: ReleaseMutex by a non-owner
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400; // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t kErrorTimeout = 1460;             // ERROR_TIMEOUT

// ---- Waits --------------------------------------------------------------------------------------

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;       // INFINITE
constexpr std::uint32_t kWaitObject0 = 0x00000000;    // WAIT_OBJECT_0: + index of the signalled object
constexpr std::uint32_t kWaitAbandoned0 = 0x00000080; // WAIT_ABANDONED_0: a mutex whose owner ended
constexpr std::uint32_t kWaitTimeout = 0x00000102;    // WAIT_TIMEOUT
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;     // WAIT_FAILED
constexpr std::uint32_t kMaximumWaitObjects = 64;     // MAXIMUM_WAIT_OBJECTS

// ---- Access rights ------------------------------------------------------------------------------

constexpr std::uint32_t kDelete = 0x00010000;         // DELETE
constexpr std::uint32_t kReadControl = 0x00020000;    // READ_CONTROL
constexpr std::uint32_t kWriteDac = 0x00040000;       // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000;     // WRITE_OWNER
constexpr std::uint32_t kSynchronize = 0x00100000;    // SYNCHRONIZE: wait on the object
constexpr std::uint32_t kGenericAll = 0x10000000;     // GENERIC_ALL
constexpr std::uint32_t kGenericExecute = 0x20000000; // GENERIC_EXECUTE
constexpr std::uint32_t kEventModifyState = 0x0002;   // EVENT_MODIFY_STATE: SetEvent, ResetEvent
constexpr std::uint32_t kEventAllAccess = 0x001F0003; // EVENT_ALL_ACCESS
constexpr std::uint32_t kMutexModifyState = 0x0001;   // MUTEX_MODIFY_STATE
constexpr std::uint32_t kMutexAllAccess = 0x001F0001; // MUTEX_ALL_ACCESS

// ---- Threads ------------------------------------------------------------------------------------

// The thread procedure (LPTHREAD_START_ROUTINE; the package is built for 64-bit Windows only, where
// there is one calling convention). Its result is the thread's exit code.
using ThreadStartRoutine = std::uint32_t (*)(void* parameter);

constexpr std::uint32_t kCreateSuspended = 0x00000004; // CREATE_SUSPENDED (not supported on the host)

constexpr int kThreadPriorityLowest = -2;              // THREAD_PRIORITY_LOWEST
constexpr int kThreadPriorityBelowNormal = -1;         // THREAD_PRIORITY_BELOW_NORMAL
constexpr int kThreadPriorityNormal = 0;               // THREAD_PRIORITY_NORMAL
constexpr int kThreadPriorityAboveNormal = 1;          // THREAD_PRIORITY_ABOVE_NORMAL
constexpr int kThreadPriorityHighest = 2;              // THREAD_PRIORITY_HIGHEST
constexpr int kThreadPriorityTimeCritical = 15;        // THREAD_PRIORITY_TIME_CRITICAL
constexpr int kThreadPriorityErrorReturn = 0x7FFFFFFF; // THREAD_PRIORITY_ERROR_RETURN

// ---- Critical sections --------------------------------------------------------------------------

// Room for the platform's own critical-section record (CRITICAL_SECTION is 40 bytes on 64-bit
// Windows). The caller owns the storage, as in Win32; only the calls below touch it.
struct CriticalSection {
    alignas(8) unsigned char Opaque[48];
};

// ---- Security: identifiers and access lists -----------------------------------------------------

// A security identifier (PSID) and an access list (PACL): opaque, made and freed only by the calls
// below. A security descriptor (PSECURITY_DESCRIPTOR) returned by GetNamedSecurityInfoA owns the
// access list it points into; free it with LocalFree.
struct Sid;
struct Acl;
struct SecurityDescriptor;

// SID_IDENTIFIER_AUTHORITY.
struct SidIdentifierAuthority {
    std::uint8_t Value[6];
};
constexpr SidIdentifierAuthority kSecurityNtAuthority = {{0, 0, 0, 0, 0, 5}}; // SECURITY_NT_AUTHORITY
constexpr std::uint32_t kSecurityBuiltinDomainRid = 32;                       // SECURITY_BUILTIN_DOMAIN_RID
constexpr std::uint32_t kDomainAliasRidAdmins = 544;                          // DOMAIN_ALIAS_RID_ADMINS
constexpr std::uint32_t kDomainAliasRidUsers = 545;                           // DOMAIN_ALIAS_RID_USERS
constexpr std::uint32_t kSecurityLocalSystemRid = 18;                         // SECURITY_LOCAL_SYSTEM_RID

// SE_OBJECT_TYPE and SECURITY_INFORMATION.
constexpr std::uint32_t kSeKernelObject = 6;          // SE_KERNEL_OBJECT
constexpr std::uint32_t kDaclSecurityInformation = 4; // DACL_SECURITY_INFORMATION

// ACCESS_MODE.
constexpr std::uint32_t kNotUsedAccess = 0; // NOT_USED_ACCESS
constexpr std::uint32_t kGrantAccess = 1;   // GRANT_ACCESS: add rights to the trustee's allow entry
constexpr std::uint32_t kSetAccess = 2;     // SET_ACCESS: replace the trustee's allow entries
constexpr std::uint32_t kDenyAccess = 3;    // DENY_ACCESS
constexpr std::uint32_t kRevokeAccess = 4;  // REVOKE_ACCESS: drop the trustee's entries

// Inheritance flags.
constexpr std::uint32_t kNoInheritance = 0;                  // NO_INHERITANCE
constexpr std::uint32_t kSubContainersAndObjectsInherit = 3; // SUB_CONTAINERS_AND_OBJECTS_INHERIT

// TRUSTEE_FORM and TRUSTEE_TYPE.
constexpr std::uint32_t kTrusteeIsSid = 0;            // TRUSTEE_IS_SID
constexpr std::uint32_t kTrusteeIsName = 1;           // TRUSTEE_IS_NAME (not supported on the host)
constexpr std::uint32_t kTrusteeIsUnknown = 0;        // TRUSTEE_IS_UNKNOWN
constexpr std::uint32_t kTrusteeIsUser = 1;           // TRUSTEE_IS_USER
constexpr std::uint32_t kTrusteeIsGroup = 2;          // TRUSTEE_IS_GROUP
constexpr std::uint32_t kTrusteeIsWellKnownGroup = 5; // TRUSTEE_IS_WELL_KNOWN_GROUP

// TRUSTEE_A without the multiple-trustee fields (always none). With kTrusteeIsSid, Name is the Sid.
struct Trustee {
    std::uint32_t TrusteeForm = kTrusteeIsSid;
    std::uint32_t TrusteeType = kTrusteeIsUnknown;
    Sid* Name = nullptr;
};

// EXPLICIT_ACCESS_A. The Windows implementation copies it field by field into the Win32 record.
struct ExplicitAccess {
    std::uint32_t AccessPermissions = 0;
    std::uint32_t AccessMode = kNotUsedAccess;
    std::uint32_t Inheritance = kNoInheritance;
    ::ports::Trustee Trustee;
};

// ---- The calls ----------------------------------------------------------------------------------

class Sync {
public:
    virtual ~Sync() = default;

    // -- Events. A Create of an existing name opens it (the reset kind and state given are then
    // ignored) and sets the last error to kErrorAlreadyExists; a fresh object sets it to 0. Names
    // may carry the "Global\" or "Local\" prefix; an empty or null name makes an unnamed event.
    // Returns kNullHandle on failure (the last error says why: kErrorAccessDenied when the object
    // exists and the caller may not open it).
    virtual Handle CreateEventA(Bool manualReset, Bool initialState, const char* name) = 0;
    virtual Handle CreateEventW(Bool manualReset, Bool initialState, const wchar_t* name) = 0;
    // Opens an existing event with the rights asked for (kErrorFileNotFound when it does not exist).
    virtual Handle OpenEventA(std::uint32_t desiredAccess, Bool inheritHandle, const char* name) = 0;
    virtual Handle OpenEventW(std::uint32_t desiredAccess, Bool inheritHandle, const wchar_t* name) = 0;
    // Both need kEventModifyState on the handle.
    virtual Bool SetEvent(Handle event) = 0;
    virtual Bool ResetEvent(Handle event) = 0;

    // -- Mutexes. Create of an existing name opens it (kErrorAlreadyExists); initialOwner is then
    // ignored. A mutex is owned by a thread and may be taken again by its owner (counted).
    virtual Handle CreateMutexA(Bool initialOwner, const char* name) = 0;
    virtual Handle CreateMutexW(Bool initialOwner, const wchar_t* name) = 0;
    virtual Handle OpenMutexA(std::uint32_t desiredAccess, Bool inheritHandle, const char* name) = 0;
    virtual Handle OpenMutexW(std::uint32_t desiredAccess, Bool inheritHandle, const wchar_t* name) = 0;
    // False with kErrorNotOwner when the calling thread does not own it.
    virtual Bool ReleaseMutex(Handle mutex) = 0;

    // -- Waits (need kSynchronize on each handle). A signalled auto-reset event is reset by the wait
    // it satisfies; a mutex becomes owned by the waiting thread; a thread is signalled once it ended.
    // Results: kWaitObject0 + index, kWaitAbandoned0 + index, kWaitTimeout, kWaitFailed.
    virtual std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) = 0;
    // Wait-any (waitAll false) serves the lowest signalled index and changes only that object.
    // Wait-all returns kWaitObject0 once every object is signalled at the same time and then
    // satisfies all of them at once. count is 1 to kMaximumWaitObjects; a handle may not repeat.
    virtual std::uint32_t WaitForMultipleObjects(std::uint32_t count, const Handle* handles, Bool waitAll,
                                                 std::uint32_t milliseconds) = 0;
    // Gives up the processor for at least `milliseconds` (0: lets other ready threads run first).
    virtual void Sleep(std::uint32_t milliseconds) = 0;

    // Closes a handle of any kind; the object lives while any handle (or the driver) holds it.
    virtual Bool CloseHandle(Handle object) = 0;

    // -- Threads. creationFlags 0 starts the thread at once; *threadId (may be null) gets its id.
    virtual Handle CreateThread(ThreadStartRoutine start, void* parameter, std::uint32_t creationFlags,
                                std::uint32_t* threadId) = 0;
    virtual Bool SetThreadPriority(Handle thread, int priority) = 0;
    // kThreadPriorityErrorReturn for a bad handle.
    virtual int GetThreadPriority(Handle thread) = 0;
    virtual std::uint32_t GetCurrentThreadId() = 0;
    // The exit code of an ended thread, or 259 (STILL_ACTIVE) while it runs.
    virtual Bool GetExitCodeThread(Handle thread, std::uint32_t* exitCode) = 0;

    // -- The calling thread's last error, as every port call on this thread left it.
    virtual std::uint32_t GetLastError() = 0;
    virtual void SetLastError(std::uint32_t error) = 0;

    // -- Critical sections (no failure other than resources; entering the one you hold nests).
    virtual Bool InitializeCriticalSectionAndSpinCount(CriticalSection* section, std::uint32_t spinCount) = 0;
    virtual void EnterCriticalSection(CriticalSection* section) = 0;
    virtual void LeaveCriticalSection(CriticalSection* section) = 0;
    virtual void DeleteCriticalSection(CriticalSection* section) = 0;

    // -- Security identifiers and access lists. The three access-list calls return a Win32 error
    // code (0 on success), not a Bool, as their Win32 counterparts do.
    // Builds a SID of `authority` and the first subAuthorityCount (1 to 8) sub-authorities.
    virtual Bool AllocateAndInitializeSid(const SidIdentifierAuthority* authority,
                                          std::uint8_t subAuthorityCount, std::uint32_t subAuthority0,
                                          std::uint32_t subAuthority1, std::uint32_t subAuthority2,
                                          std::uint32_t subAuthority3, std::uint32_t subAuthority4,
                                          std::uint32_t subAuthority5, std::uint32_t subAuthority6,
                                          std::uint32_t subAuthority7, Sid** sid) = 0;
    virtual void* FreeSid(Sid* sid) = 0; // null on success
    // Reads a named object's access list: objectType kSeKernelObject, securityInfo
    // kDaclSecurityInformation. Needs kReadControl. *dacl points into *descriptor, which the caller
    // frees with LocalFree.
    virtual std::uint32_t GetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                                std::uint32_t securityInfo, Acl** dacl,
                                                SecurityDescriptor** descriptor) = 0;
    // Merges `count` entries into a copy of oldAcl (may be null: an empty list) and returns the new
    // list in *newAcl, which the caller frees with LocalFree.
    virtual std::uint32_t SetEntriesInAclA(std::uint32_t count, const ExplicitAccess* entries, Acl* oldAcl,
                                           Acl** newAcl) = 0;
    // Writes a named object's access list. Needs kWriteDac.
    virtual std::uint32_t SetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                                std::uint32_t securityInfo, Acl* dacl) = 0;
    // Frees what GetNamedSecurityInfoA and SetEntriesInAclA returned; null on success.
    virtual void* LocalFree(void* memory) = 0;
};

} // namespace ports
