// The simulated desktop's object manager behind the sync port: named events (the kernel stand-in's
// own, so the driver's KeSetEvent wakes a wait here), named mutexes, threads, critical sections,
// and an access list on every named object.
//
// Processes. One ObjectSpace is the session's namespace of named objects; each HostSync is one
// process's view of it, with that process's identity (user and group SIDs). Handles are
// per-process: a handle opened by one HostSync means nothing to another. Opening an existing
// object checks the caller's identity against the object's access list, and every handle keeps the
// rights it was granted: SetEvent needs kEventModifyState, a wait kSynchronize, reading the access
// list kReadControl, writing it kWriteDac. A fresh object's list grants full access to its creator,
// SYSTEM and Administrators, as Windows' default list does; other users' processes may not open it
// until an entry for them (or a group they are in) is merged in.
//
// Everything runs under the kernel stand-in's machine lock and blocks only through the Scheduler.
#pragma once

#include "platform/host/host_scheduler.h"
#include "platform/ports/sync.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace host {

// Well-known SIDs, in string form.
constexpr const char* kSidUsers = "S-1-5-32-545";
constexpr const char* kSidAdministrators = "S-1-5-32-544";
constexpr const char* kSidSystem = "S-1-5-18";
constexpr const char* kSidEveryone = "S-1-1-0";
constexpr const char* kSidAuthenticatedUsers = "S-1-5-11";
constexpr const char* kSidInteractive = "S-1-5-4";

// Who a process runs as.
struct Identity {
    std::uint32_t ProcessId = 0;
    std::string ProcessName;
    std::string UserSid;
    std::vector<std::string> GroupSids;

    // The logged-on user (a member of Users): the package's own processes.
    static Identity LoggedOnUser(std::uint32_t processId = 0x4D0,
                                 const std::string& processName = "ZYRCtrl.exe");
    // Another user's process in another session, also a member of Users (not of Administrators).
    static Identity OtherUser(std::uint32_t processId = 0x9A4, const std::string& processName = "other.exe");
    // A service running as SYSTEM.
    static Identity System(std::uint32_t processId = 0x2E4, const std::string& processName = "services.exe");
};

// One entry of an access list (ACCESS_ALLOWED_ACE / ACCESS_DENIED_ACE).
struct AccessEntry {
    bool Allow = true;
    std::uint32_t Mask = 0;
    std::string Sid;
    std::uint32_t Inheritance = 0;
    bool operator==(const AccessEntry& o) const {
        return Allow == o.Allow && Mask == o.Mask && Sid == o.Sid && Inheritance == o.Inheritance;
    }
};

// The named objects of one session.
class ObjectSpace {
public:
    explicit ObjectSpace(Scheduler& scheduler);
    ~ObjectSpace();

    Scheduler& Sched() { return scheduler_; }

    // ---- Inspection (tests, simulator) ----
    // The access list of a named event or mutex ("Global\X" and "X" are the same object); empty
    // when the object does not exist. Objects the kernel created get SYSTEM and Administrators.
    std::vector<AccessEntry> AccessList(const std::string& name);
    bool MutexExists(const std::string& name);

private:
    friend class HostSync;

    struct Mutex {
        std::string Key;
        Scheduler::ThreadId Owner = Scheduler::kNoThread;
        std::uint32_t Count = 0;
        int Handles = 0;
        bool Abandoned = false;
    };
    struct Section {
        Scheduler::ThreadId Owner = Scheduler::kNoThread;
        std::uint32_t Count = 0;
    };

    struct Security {
        std::string Owner; // SID; the owner may always read and write the list
        std::vector<AccessEntry> Entries;
        bool NullList = false; // no list at all: everyone may do everything
    };
    // The security of an existing object (events: the kernel stand-in's; mutexes: ours). An event
    // made by the kernel gets the kernel's default list the first time it is asked for.
    Security* SecurityOf(const std::string& key);
    // A named event's security lives with the event, in the kernel stand-in, for as long as the
    // event does: a program of another session (a control center started again while the driver
    // still holds the first one's events) sees the list the event's creator gave it. Guarded by
    // km::MachineLock; entries of events that no longer exist are dropped when next looked up.
    static std::map<std::string, Security>& EventSecurity();

    Scheduler& scheduler_;
    std::vector<std::unique_ptr<Mutex>> mutexes_; // every mutex ever made; handles point into it
    std::map<std::string, Mutex*> namedMutexes_;  // live named mutexes by key
    std::map<std::string, Security> security_;    // by key, mutexes (events: EventSecurity)
    std::map<std::uint64_t, Section> sections_;
    std::uint64_t nextSection_ = 1;
    std::uintptr_t nextHandle_ = 0x1F4;
};

// Last error of the calling thread, shared by every host port.
std::uint32_t ThreadLastErrorValue();
void SetThreadLastErrorValue(std::uint32_t error);

class HostSync final : public ports::Sync {
public:
    HostSync(ObjectSpace& space, Identity identity);
    ~HostSync() override;

    const Identity& Who() const { return identity_; }
    ObjectSpace& Space() { return space_; }

    // ---- The port ----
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
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const ports::Handle* handles,
                                         ports::Bool waitAll, std::uint32_t milliseconds) override;
    void Sleep(std::uint32_t milliseconds) override;
    ports::Bool CloseHandle(ports::Handle object) override;
    ports::Handle CreateThread(ports::ThreadStartRoutine start, void* parameter, std::uint32_t creationFlags,
                               std::uint32_t* threadId) override;
    ports::Bool SetThreadPriority(ports::Handle thread, int priority) override;
    int GetThreadPriority(ports::Handle thread) override;
    std::uint32_t GetCurrentThreadId() override;
    ports::Bool GetExitCodeThread(ports::Handle thread, std::uint32_t* exitCode) override;
    std::uint32_t GetLastError() override;
    void SetLastError(std::uint32_t error) override;
    ports::Bool InitializeCriticalSectionAndSpinCount(ports::CriticalSection* section,
                                                      std::uint32_t spinCount) override;
    void EnterCriticalSection(ports::CriticalSection* section) override;
    void LeaveCriticalSection(ports::CriticalSection* section) override;
    void DeleteCriticalSection(ports::CriticalSection* section) override;
    ports::Bool AllocateAndInitializeSid(const ports::SidIdentifierAuthority* authority,
                                         std::uint8_t subAuthorityCount, std::uint32_t subAuthority0,
                                         std::uint32_t subAuthority1, std::uint32_t subAuthority2,
                                         std::uint32_t subAuthority3, std::uint32_t subAuthority4,
                                         std::uint32_t subAuthority5, std::uint32_t subAuthority6,
                                         std::uint32_t subAuthority7, ports::Sid** sid) override;
    void* FreeSid(ports::Sid* sid) override;
    std::uint32_t GetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                        std::uint32_t securityInfo, ports::Acl** dacl,
                                        ports::SecurityDescriptor** descriptor) override;
    std::uint32_t SetEntriesInAclA(std::uint32_t count, const ports::ExplicitAccess* entries,
                                   ports::Acl* oldAcl, ports::Acl** newAcl) override;
    std::uint32_t SetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                        std::uint32_t securityInfo, ports::Acl* dacl) override;
    void* LocalFree(void* memory) override;

    // ---- Inspection ----
    // The rights a handle of this process was granted; 0 for no such handle.
    std::uint32_t GrantedAccess(ports::Handle handle);
    std::size_t OpenHandles();

private:
    enum class Kind { Event, Mutex, Thread };
    struct HandleEntry {
        Kind kind = Kind::Event;
        std::uintptr_t eventHandle = 0; // the kernel stand-in's user handle
        ObjectSpace::Mutex* mutex = nullptr;
        Scheduler::ThreadId thread = Scheduler::kNoThread;
        std::uint32_t access = 0;
        std::string key;
    };

    ports::Handle CreateEventKey(bool manualReset, bool initialState, const std::string& name);
    ports::Handle OpenEventKey(std::uint32_t desiredAccess, const std::string& name);
    ports::Handle CreateMutexKey(bool initialOwner, const std::string& name);
    ports::Handle OpenMutexKey(std::uint32_t desiredAccess, const std::string& name);
    ports::Handle NewHandle(HandleEntry entry);
    HandleEntry* Lookup(ports::Handle handle);
    bool Allowed(const std::vector<AccessEntry>& list, std::uint32_t desired, bool isMutex, bool owner) const;
    bool TrySatisfy(HandleEntry* entry, Scheduler::ThreadId waiter, bool consume, bool* abandoned);
    std::uint32_t Wait(std::uint32_t count, const ports::Handle* handles, bool waitAll,
                       std::uint32_t milliseconds);

    ObjectSpace& space_;
    Identity identity_;
    std::map<std::uintptr_t, HandleEntry> handles_;
    enum class Block { Sid, Acl, Descriptor };
    std::map<void*, Block> allocations_; // what LocalFree and FreeSid may free
    std::set<const void*> acls_;         // valid access lists (own or inside a descriptor)
};

} // namespace host
