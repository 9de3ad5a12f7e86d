// Forwarding. Where a port type is not the Win32 one, the value is converted at the call: handle
// arrays for the multiple wait (bounded by the system's limit of 64), thread procedures (a small
// record carries the port routine to a trampoline of the system's signature), access entries
// (copied field by field). A critical section lives in the caller's port record, which is large
// and aligned enough for the system's.
#include "platform/win32/win32_sync.h"

#include "platform/win32/win32_handles.h"

#include <windows.h>

#include <aclapi.h>

#include <cstring>
#include <new>
#include <vector>

// ToSection treats the port record's storage as the system's CRITICAL_SECTION in place, so the
// port record must be at least as large and as strictly aligned.
static_assert(sizeof(ports::CriticalSection) >= sizeof(CRITICAL_SECTION), "room for the system's record");
static_assert(alignof(ports::CriticalSection) >= alignof(CRITICAL_SECTION),
              "aligned for the system's record");
// Because these constants are equal, wait results go back to the caller untranslated; for example
// WAIT_ABANDONED_0 plus i names abandoned handle i.
static_assert(ports::kWaitTimeout == WAIT_TIMEOUT && ports::kWaitFailed == WAIT_FAILED &&
                  ports::kWaitAbandoned0 == WAIT_ABANDONED_0 &&
                  ports::kMaximumWaitObjects == MAXIMUM_WAIT_OBJECTS,
              "wait results pass through");
// Access masks given by callers reach the Open calls without translation.
static_assert(ports::kEventAllAccess == EVENT_ALL_ACCESS && ports::kMutexAllAccess == MUTEX_ALL_ACCESS &&
                  ports::kSynchronize == SYNCHRONIZE,
              "access rights pass through");
// Entries converted in SetEntriesInAclA cast these fields straight to the system's enums, which is
// sound only while the values are equal.
static_assert(ports::kSeKernelObject == SE_KERNEL_OBJECT && ports::kGrantAccess == GRANT_ACCESS &&
                  ports::kSetAccess == SET_ACCESS && ports::kTrusteeIsSid == TRUSTEE_IS_SID &&
                  ports::kTrusteeIsWellKnownGroup == TRUSTEE_IS_WELL_KNOWN_GROUP,
              "security constants pass through");
// Equal sizes mean the size check in GetVersionExA, made against OSVERSIONINFOA, is the same as
// checking the caller's own record size.
static_assert(sizeof(ports::OsVersionInfoA) == sizeof(OSVERSIONINFOA), "version record of one size");

namespace win32 {

namespace {

// The section must not be null, and it must be the record later passed to every Enter, Leave and
// Delete call, because the system's record lives inside it.
CRITICAL_SECTION* ToSection(ports::CriticalSection* section) {
    return reinterpret_cast<CRITICAL_SECTION*>(section->Opaque);
}

// Carries the port routine and its argument across CreateThread; it is heap-allocated, and once
// the thread starts the trampoline owns it.
struct ThreadStart {
    ports::ThreadStartRoutine Start = nullptr;
    void* Parameter = nullptr;
};

// The record is copied and freed before the routine runs, so it is released even when the routine
// never returns; the routine's result becomes the thread's exit code.
DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
    const ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    return start.Start(start.Parameter);
}

} // namespace

// An empty name is passed as null, giving an unnamed event; with a name that already exists, the
// system returns the existing event and sets ERROR_ALREADY_EXISTS.
ports::Handle Win32Sync::CreateEventA(ports::Bool manualReset, ports::Bool initialState, const char* name) {
    return FromHandle(::CreateEventA(nullptr, manualReset, initialState,
                                     name != nullptr && *name != '\0' ? name : nullptr));
}

ports::Handle Win32Sync::CreateEventW(ports::Bool manualReset, ports::Bool initialState,
                                      const wchar_t* name) {
    return FromHandle(::CreateEventW(nullptr, manualReset, initialState,
                                     name != nullptr && *name != L'\0' ? name : nullptr));
}

// Unlike the Create calls, the name is passed as it is, with no mapping of empty to null.
ports::Handle Win32Sync::OpenEventA(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                                    const char* name) {
    return FromHandle(::OpenEventA(desiredAccess, inheritHandle, name));
}

ports::Handle Win32Sync::OpenEventW(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                                    const wchar_t* name) {
    return FromHandle(::OpenEventW(desiredAccess, inheritHandle, name));
}

ports::Bool Win32Sync::SetEvent(ports::Handle event) {
    return ::SetEvent(ToHandle(event));
}

ports::Bool Win32Sync::ResetEvent(ports::Handle event) {
    return ::ResetEvent(ToHandle(event));
}

// Empty names become null as for events; with initialOwner set, the calling thread owns the new
// mutex.
ports::Handle Win32Sync::CreateMutexA(ports::Bool initialOwner, const char* name) {
    return FromHandle(
        ::CreateMutexA(nullptr, initialOwner, name != nullptr && *name != '\0' ? name : nullptr));
}

ports::Handle Win32Sync::CreateMutexW(ports::Bool initialOwner, const wchar_t* name) {
    return FromHandle(
        ::CreateMutexW(nullptr, initialOwner, name != nullptr && *name != L'\0' ? name : nullptr));
}

ports::Handle Win32Sync::OpenMutexA(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                                    const char* name) {
    return FromHandle(::OpenMutexA(desiredAccess, inheritHandle, name));
}

ports::Handle Win32Sync::OpenMutexW(std::uint32_t desiredAccess, ports::Bool inheritHandle,
                                    const wchar_t* name) {
    return FromHandle(::OpenMutexW(desiredAccess, inheritHandle, name));
}

// As in the system call, this fails unless the calling thread owns the mutex.
ports::Bool Win32Sync::ReleaseMutex(ports::Handle mutex) {
    return ::ReleaseMutex(ToHandle(mutex));
}

std::uint32_t Win32Sync::WaitForSingleObject(ports::Handle object, std::uint32_t milliseconds) {
    return ::WaitForSingleObject(ToHandle(object), milliseconds);
}

std::uint32_t Win32Sync::WaitForMultipleObjects(std::uint32_t count, const ports::Handle* handles,
                                                ports::Bool waitAll, std::uint32_t milliseconds) {
    // Rejected before the system call; for example a count of 0 or 65 returns WAIT_FAILED with
    // ERROR_INVALID_PARAMETER.
    if (handles == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // A fixed stack array of the system's limit covers every count that passes the guard, so no
    // allocation is needed.
    HANDLE native[MAXIMUM_WAIT_OBJECTS];
    for (std::uint32_t i = 0; i < count; ++i) {
        native[i] = ToHandle(handles[i]);
    }
    // The handles keep the caller's order, so a result of WAIT_OBJECT_0 plus i refers to
    // handles[i].
    return ::WaitForMultipleObjects(count, native, waitAll, milliseconds);
}

// As in the system call, 0 gives up the rest of the time slice.
void Win32Sync::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

ports::Bool Win32Sync::CloseHandle(ports::Handle object) {
    return ::CloseHandle(ToHandle(object));
}

ports::Handle Win32Sync::CreateThread(ports::ThreadStartRoutine start, void* parameter,
                                      std::uint32_t creationFlags, std::uint32_t* threadId) {
    // Checked before anything is allocated, since the trampoline would otherwise call a null
    // routine.
    if (start == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return ports::kNullHandle;
    }
    // nothrow makes running out of memory a null handle with a last error, as the system reports
    // its own failures, rather than an exception.
    ThreadStart* record = new (std::nothrow) ThreadStart{start, parameter};
    if (record == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ports::kNullHandle;
    }
    DWORD id = 0;
    // Default security and stack size; creationFlags are passed as they are, so CREATE_SUSPENDED
    // works as in the system call.
    const HANDLE thread = ::CreateThread(nullptr, 0, ThreadTrampoline, record, creationFlags, &id);
    if (thread == nullptr) {
        delete record; // the thread never started, so nobody else frees it
    }
    // Written even on failure, when id is still 0.
    if (threadId != nullptr) {
        *threadId = id;
    }
    return FromHandle(thread);
}

ports::Bool Win32Sync::SetThreadPriority(ports::Handle thread, int priority) {
    return ::SetThreadPriority(ToHandle(thread), priority);
}

int Win32Sync::GetThreadPriority(ports::Handle thread) {
    // As in the system call, failure answers THREAD_PRIORITY_ERROR_RETURN.
    return ::GetThreadPriority(ToHandle(thread));
}

std::uint32_t Win32Sync::GetCurrentThreadId() {
    return ::GetCurrentThreadId();
}

ports::Bool Win32Sync::GetExitCodeThread(ports::Handle thread, std::uint32_t* exitCode) {
    DWORD code = 0;
    const BOOL ok = ::GetExitCodeThread(ToHandle(thread), &code);
    // exitCode is left untouched on failure; while the thread is running the code reads
    // STILL_ACTIVE.
    if (ok && exitCode != nullptr) {
        *exitCode = code;
    }
    return ok;
}

// Also reads the errors set by this class's own guards.
std::uint32_t Win32Sync::GetLastError() {
    return ::GetLastError();
}

void Win32Sync::SetLastError(std::uint32_t error) {
    ::SetLastError(error);
}

// Initializes the system's record inside the caller's storage; DeleteCriticalSection must follow
// before that storage is freed or reused.
ports::Bool Win32Sync::InitializeCriticalSectionAndSpinCount(ports::CriticalSection* section,
                                                             std::uint32_t spinCount) {
    return ::InitializeCriticalSectionAndSpinCount(ToSection(section), spinCount);
}

// The owning thread may enter again, and must leave once for each enter.
void Win32Sync::EnterCriticalSection(ports::CriticalSection* section) {
    ::EnterCriticalSection(ToSection(section));
}

void Win32Sync::LeaveCriticalSection(ports::CriticalSection* section) {
    ::LeaveCriticalSection(ToSection(section));
}

// Only when no thread holds the section.
void Win32Sync::DeleteCriticalSection(ports::CriticalSection* section) {
    ::DeleteCriticalSection(ToSection(section));
}

ports::Bool Win32Sync::AllocateAndInitializeSid(const ports::SidIdentifierAuthority* authority,
                                                std::uint8_t subAuthorityCount, std::uint32_t subAuthority0,
                                                std::uint32_t subAuthority1, std::uint32_t subAuthority2,
                                                std::uint32_t subAuthority3, std::uint32_t subAuthority4,
                                                std::uint32_t subAuthority5, std::uint32_t subAuthority6,
                                                std::uint32_t subAuthority7, ports::Sid** sid) {
    if (authority == nullptr || sid == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The authority bytes are copied, since the port's record is not the system's type.
    SID_IDENTIFIER_AUTHORITY native;
    std::memcpy(native.Value, authority->Value, sizeof(native.Value));
    // Starting from null means *sid comes back null when the call fails.
    PSID made = nullptr;
    // Only the first subAuthorityCount sub-authorities are used; the others are ignored.
    const BOOL ok = ::AllocateAndInitializeSid(&native, subAuthorityCount, subAuthority0, subAuthority1,
                                               subAuthority2, subAuthority3, subAuthority4, subAuthority5,
                                               subAuthority6, subAuthority7, &made);
    *sid = static_cast<ports::Sid*>(made);
    return ok;
}

// As in the system call, the result is null on success.
void* Win32Sync::FreeSid(ports::Sid* sid) {
    return ::FreeSid(sid);
}

std::uint32_t Win32Sync::GetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                               std::uint32_t securityInfo, ports::Acl** dacl,
                                               ports::SecurityDescriptor** descriptor) {
    // Only the DACL is requested; the owner, group and SACL pointers stay null.
    PACL nativeDacl = nullptr;
    PSECURITY_DESCRIPTOR nativeDescriptor = nullptr;
    const DWORD result =
        ::GetNamedSecurityInfoA(const_cast<char*>(objectName), static_cast<SE_OBJECT_TYPE>(objectType),
                                securityInfo, nullptr, nullptr, &nativeDacl, nullptr, &nativeDescriptor);
    // The DACL points inside the security descriptor and is valid only while that descriptor is.
    if (dacl != nullptr) {
        *dacl = reinterpret_cast<ports::Acl*>(nativeDacl);
    }
    // A caller that takes the descriptor owns it and frees it with LocalFree.
    if (descriptor != nullptr) {
        *descriptor = static_cast<ports::SecurityDescriptor*>(nativeDescriptor);
    } else if (nativeDescriptor != nullptr) {
        ::LocalFree(nativeDescriptor);
    }
    return result;
}

std::uint32_t Win32Sync::SetEntriesInAclA(std::uint32_t count, const ports::ExplicitAccess* entries,
                                          ports::Acl* oldAcl, ports::Acl** newAcl) {
    // Returns the error instead of setting the last error, matching the system call, which also
    // returns its error code.
    if ((count > 0 && entries == nullptr) || newAcl == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // A count of 0 is valid; the system then gets null entries.
    std::vector<EXPLICIT_ACCESS_A> native(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each entry starts zeroed, so any field not set below is zero.
        native[i] = EXPLICIT_ACCESS_A{};
        native[i].grfAccessPermissions = entries[i].AccessPermissions;
        native[i].grfAccessMode = static_cast<ACCESS_MODE>(entries[i].AccessMode);
        native[i].grfInheritance = entries[i].Inheritance;
        // Each trustee is a single trustee, never a multiple one.
        native[i].Trustee.pMultipleTrustee = nullptr;
        native[i].Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
        native[i].Trustee.TrusteeForm = static_cast<TRUSTEE_FORM>(entries[i].Trustee.TrusteeForm);
        native[i].Trustee.TrusteeType = static_cast<TRUSTEE_TYPE>(entries[i].Trustee.TrusteeType);
        // With TRUSTEE_IS_SID the Name field carries a SID pointer, so the cast keeps the pointer
        // as it is.
        native[i].Trustee.ptstrName = reinterpret_cast<LPSTR>(entries[i].Trustee.Name);
    }
    PACL made = nullptr;
    // With a null oldAcl the new list holds only the entries; the system allocates it, and the
    // caller frees it with LocalFree.
    const DWORD result =
        ::SetEntriesInAclA(count, count > 0 ? native.data() : nullptr, reinterpret_cast<PACL>(oldAcl), &made);
    *newAcl = reinterpret_cast<ports::Acl*>(made);
    return result;
}

std::uint32_t Win32Sync::SetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                               std::uint32_t securityInfo, ports::Acl* dacl) {
    // Only a DACL is supplied; securityInfo decides which parts of the security information are
    // applied.
    return ::SetNamedSecurityInfoA(const_cast<char*>(objectName), static_cast<SE_OBJECT_TYPE>(objectType),
                                   securityInfo, nullptr, nullptr, reinterpret_cast<PACL>(dacl), nullptr);
}

// As in the system call, the result is null on success.
void* Win32Sync::LocalFree(void* memory) {
    return ::LocalFree(memory);
}

std::int32_t Win32System::GetVersionExA(ports::OsVersionInfoA* info) {
    // The caller's size must be that of the plain record, not the extended one; otherwise the call
    // fails with ERROR_INVALID_PARAMETER.
    if (info == nullptr || info->OsVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The system fills a local record of the size it expects, which is then copied field by field.
    OSVERSIONINFOA native = {};
    native.dwOSVersionInfoSize = sizeof(native);
    // The call is deprecated in the headers but is the one the control center's version class
    // comes from (a manifest decides what newer systems report).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = ::GetVersionExA(&native);
#pragma GCC diagnostic pop
    // On failure info is left untouched and the last error is the system's.
    if (!ok) {
        return 0;
    }
    info->MajorVersion = native.dwMajorVersion;
    info->MinorVersion = native.dwMinorVersion;
    info->BuildNumber = native.dwBuildNumber;
    info->PlatformId = native.dwPlatformId;
    static_assert(sizeof(info->CsdVersion) == sizeof(native.szCSDVersion), "same service-pack text");
    std::memcpy(info->CsdVersion, native.szCSDVersion, sizeof(info->CsdVersion));
    return 1;
}

std::uint16_t Win32System::GetUserDefaultUILanguage() {
    return ::GetUserDefaultUILanguage();
}

std::uint32_t Win32System::WTSGetActiveConsoleSessionId() {
    // When no session is attached to the console, the system answers 0xFFFFFFFF.
    return ::WTSGetActiveConsoleSessionId();
}

Win32Sync& DefaultSync() {
    // Allocated and never deleted, so the reference outlives the destruction of other statics.
    static Win32Sync* const instance = new Win32Sync();
    return *instance;
}

Win32System& DefaultSystem() {
    static Win32System* const instance = new Win32System();
    return *instance;
}

} // namespace win32
