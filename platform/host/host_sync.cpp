/*
 * Emulates the Win32 event, mutex, wait, thread, critical-section and object-security calls for
 * one simulated process. Each HostSync holds that process's handle table, identity and security
 * allocations. The objects are shared through an ObjectSpace: events are kernel events reached
 * through km, while mutexes and critical sections live in the space. Every call touching shared
 * state takes the recursive km::MachineLock. Waits pass that lock to the Scheduler, which reruns
 * the ready test after each SyncObjectChanged. Failures set a per-thread last-error value.
 */
#include "platform/host/host_sync.h"

#include "platform/kernel/km_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The port's opaque security records, as the host keeps them. Only this file sees their layout.
namespace ports {
// The SID is kept as its text form, e.g. "S-1-5-...". That text is what AccessEntry::Sid and
// identities compare against.
struct Sid {
    std::string Text;
};
// An access list is an ordered copy of entries; order matters to Allowed and to SetEntriesInAclA.
struct Acl {
    std::vector<host::AccessEntry> Entries;
};
// A descriptor owns its own Acl by value. Its address is what GetNamedSecurityInfoA hands out as
// the DACL pointer.
struct SecurityDescriptor {
    std::string Owner;
    Acl Dacl;
};
} // namespace ports

namespace host {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// Per host thread, like Windows' per-thread last error. GetLastError, SetLastError and the two
// free functions below all read or write this one value.
thread_local std::uint32_t lastError = 0;

constexpr std::uint32_t kEventQueryState = 0x0001;  // EVENT_QUERY_STATE
constexpr std::uint32_t kMutantQueryState = 0x0001; // MUTANT_QUERY_STATE
constexpr std::uint32_t kThreadAllAccess = 0x001FFFFF;
// Written into a critical section's Opaque bytes at initialisation. Enter and Leave ignore any
// section whose bytes do not carry it.
constexpr std::uint32_t kSectionMagic = 0x54434553; // "SECT"

// Objects are known by their name without the session prefix: "Global\X", "Local\X" and "X" are
// one object on this single-session desktop.
std::string KeyOf(const std::string& name) {
    // For example, "Global\Foo", "Local\Foo" and "Foo" all give "Foo". A bare "Global\" gives an
    // empty key, which the create calls reject as an invalid name.
    for (const char* prefix : {"Global\\", "Local\\"}) {
        const std::size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) == 0) {
            return name.substr(n);
        }
    }
    return name;
}

std::wstring Wide(const std::string& s) {
    std::wstring out;
    for (char c : s) {
        // Each byte becomes the wide character of the same value, the inverse of Narrow for
        // Latin-1 names. This is used to name events to km.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

// Wide names in the narrow code page of the host (Latin-1); other characters become '?'.
std::string Narrow(const wchar_t* s) {
    std::string out;
    for (; s != nullptr && *s != L'\0'; ++s) {
        const auto unit = static_cast<std::uint32_t>(*s);
        out.push_back(unit <= 0xFF ? static_cast<char>(static_cast<unsigned char>(unit)) : '?');
    }
    return out;
}

// Generic rights in a mask or a request, turned into the object's own rights.
std::uint32_t MapGeneric(std::uint32_t mask, bool isMutex) {
    // Non-generic bits pass through unchanged. For example, GENERIC_READ on an event becomes
    // READ_CONTROL | EVENT_QUERY_STATE. GENERIC_WRITE on a mutex adds only READ_CONTROL, since a
    // mutex has no modify-state right here.
    std::uint32_t out =
        mask & ~(ports::kGenericAll | ports::kGenericRead | ports::kGenericWrite | ports::kGenericExecute);
    const std::uint32_t query = isMutex ? kMutantQueryState : kEventQueryState;
    if ((mask & ports::kGenericRead) != 0) {
        out |= ports::kReadControl | query;
    }
    if ((mask & ports::kGenericWrite) != 0) {
        out |= ports::kReadControl | (isMutex ? 0 : ports::kEventModifyState);
    }
    if ((mask & ports::kGenericExecute) != 0) {
        out |= ports::kReadControl | ports::kSynchronize;
    }
    if ((mask & ports::kGenericAll) != 0) {
        out |= isMutex ? ports::kMutexAllAccess : ports::kEventAllAccess;
    }
    return out;
}

// Full access for the creator, SYSTEM and Administrators, in that order. An empty creator is
// skipped, which SecurityOf uses for events made outside this layer.
std::vector<AccessEntry> DefaultList(const std::string& creator) {
    std::vector<AccessEntry> list;
    if (!creator.empty()) {
        list.push_back(AccessEntry{true, ports::kGenericAll, creator, 0});
    }
    list.push_back(AccessEntry{true, ports::kGenericAll, kSidSystem, 0});
    list.push_back(AccessEntry{true, ports::kGenericAll, kSidAdministrators, 0});
    return list;
}

bool IsSystemThreadPriority(int priority) {
    // Accepts the lowest to highest range, the time-critical value and -15. Anything else makes
    // SetThreadPriority fail with an invalid parameter.
    return (priority >= ports::kThreadPriorityLowest && priority <= ports::kThreadPriorityHighest) ||
           priority == ports::kThreadPriorityTimeCritical || priority == -15;
}

// The Id indexes space_.sections_, and Magic tells an initialised section from zeroed or foreign
// bytes. The static_assert guarantees the record fits inside the port's Opaque storage.
struct SectionRecord {
    std::uint64_t Id;
    std::uint32_t Magic;
};
static_assert(sizeof(SectionRecord) <= sizeof(ports::CriticalSection), "section record must fit");

SectionRecord ReadSection(const ports::CriticalSection* section) {
    SectionRecord record{};
    // Copies the bytes out with memcpy instead of casting, so the Opaque array's alignment does
    // not matter.
    std::memcpy(&record, section->Opaque, sizeof(record));
    return record;
}

} // namespace

std::uint32_t ThreadLastErrorValue() {
    return lastError;
}

void SetThreadLastErrorValue(std::uint32_t error) {
    lastError = error;
}

// ---- Identities ---------------------------------------------------------------------------------

Identity Identity::LoggedOnUser(std::uint32_t processId, const std::string& processName) {
    // LoggedOnUser and OtherUser differ only in the last part of the user SID, so they are
    // distinct users with the same groups.
    return Identity{processId,
                    processName,
                    "S-1-5-21-3623811015-3361044348-30300820-1001",
                    {kSidUsers, kSidEveryone, kSidAuthenticatedUsers, kSidInteractive}};
}

Identity Identity::OtherUser(std::uint32_t processId, const std::string& processName) {
    return Identity{processId,
                    processName,
                    "S-1-5-21-3623811015-3361044348-30300820-1002",
                    {kSidUsers, kSidEveryone, kSidAuthenticatedUsers, kSidInteractive}};
}

// The SYSTEM identity is its own user SID and belongs to Administrators. It therefore matches both
// SYSTEM and Administrators entries of every default list.
Identity Identity::System(std::uint32_t processId, const std::string& processName) {
    return Identity{
        processId, processName, kSidSystem, {kSidAdministrators, kSidEveryone, kSidAuthenticatedUsers}};
}

// ---- The object space ---------------------------------------------------------------------------

ObjectSpace::ObjectSpace(Scheduler& scheduler) : scheduler_(scheduler) {}

ObjectSpace::~ObjectSpace() = default;

// A single map shared by every ObjectSpace in the program, keyed by event key. Event entries
// therefore outlive any one space and are pruned lazily by SecurityOf and CloseHandle.
std::map<std::string, ObjectSpace::Security>& ObjectSpace::EventSecurity() {
    static std::map<std::string, Security> events;
    return events;
}

// A key held by a named mutex is answered from security_ alone. For events, the kernel is asked
// first: a stale entry for a vanished event is erased and null returned. A live event with no
// entry gets one on demand, owned by SYSTEM with the default list and no creator.
ObjectSpace::Security* ObjectSpace::SecurityOf(const std::string& key) {
    if (namedMutexes_.count(key) != 0) {
        auto it = security_.find(key);
        return it == security_.end() ? nullptr : &it->second; // every mutex gets its list when it is made
    }
    std::map<std::string, Security>& events = EventSecurity();
    auto it = events.find(key);
    if (!km::QueryNamedEvent(Wide(key)).exists) {
        if (it != events.end()) {
            events.erase(it); // the event is gone (or the machine was reset)
        }
        return nullptr;
    }
    if (it != events.end()) {
        return &it->second;
    }
    // Made by the driver: the kernel's default list.
    Security security;
    security.Owner = kSidSystem;
    security.Entries = DefaultList(std::string());
    // The map keeps the record, and the returned pointer stays valid until that key is erased.
    return &(events[key] = security);
}

std::vector<AccessEntry> ObjectSpace::AccessList(const std::string& name) {
    Lock lock(km::MachineLock());
    Security* security = SecurityOf(KeyOf(name));
    // Returns a copy of the entries. Unknown names, and events no longer in the kernel, give an
    // empty list.
    return security == nullptr ? std::vector<AccessEntry>() : security->Entries;
}

bool ObjectSpace::MutexExists(const std::string& name) {
    Lock lock(km::MachineLock());
    return namedMutexes_.count(KeyOf(name)) != 0;
}

// ---- Process view: handles and access checks ----------------------------------------------------

HostSync::HostSync(ObjectSpace& space, Identity identity) : space_(space), identity_(std::move(identity)) {}

// Handles are gathered first and closed afterwards because CloseHandle erases from handles_, which
// would break iteration over it. Each SID, ACL and descriptor the process still holds is then
// deleted by its recorded kind.
HostSync::~HostSync() {
    std::vector<std::uintptr_t> open;
    {
        Lock lock(km::MachineLock());
        for (const auto& entry : handles_) {
            open.push_back(entry.first);
        }
    }
    // A process that ends closes its handles.
    for (std::uintptr_t handle : open) {
        CloseHandle(ports::Handle{handle});
    }
    for (const auto& block : allocations_) {
        switch (block.second) {
        case Block::Sid:
            delete static_cast<ports::Sid*>(block.first);
            break;
        case Block::Acl:
            delete static_cast<ports::Acl*>(block.first);
            break;
        case Block::Descriptor:
            delete static_cast<ports::SecurityDescriptor*>(block.first);
            break;
        }
    }
}

ports::Handle HostSync::NewHandle(HandleEntry entry) {
    // Handle values come from the space's shared counter in steps of 4. They are unique across
    // every process on the space and never reused.
    const std::uintptr_t value = space_.nextHandle_;
    space_.nextHandle_ += 4;
    handles_[value] = std::move(entry);
    return ports::Handle{value};
}

HostSync::HandleEntry* HostSync::Lookup(ports::Handle handle) {
    // The caller must hold the machine lock. The pointer is valid until that handle is closed.
    auto it = handles_.find(static_cast<std::uintptr_t>(handle));
    return it == handles_.end() ? nullptr : &it->second;
}

bool HostSync::Allowed(const std::vector<AccessEntry>& list, std::uint32_t desired, bool isMutex,
                       bool owner) const {
    // Works on the requested bits still to be granted. The object's owner gets READ_CONTROL and
    // WRITE_DAC without any entry, so an owner can always read and reset its list.
    std::uint32_t remaining = MapGeneric(desired, isMutex);
    if (owner) {
        remaining &= ~(ports::kReadControl | ports::kWriteDac);
    }
    auto applies = [&](const std::string& sid) {
        return sid == identity_.UserSid || std::find(identity_.GroupSids.begin(), identity_.GroupSids.end(),
                                                     sid) != identity_.GroupSids.end();
    };
    // Entries are read in order, and only those matching the user SID or one of its groups count.
    // A deny is fatal only if it covers a bit not yet granted, and the loop stops once everything
    // is granted. For example, with [allow Everyone GENERIC_ALL, deny Users GENERIC_ALL] every
    // request succeeds, while the reverse order refuses any request that is not already empty. An
    // empty list grants only requests the owner rule covers.
    for (const AccessEntry& entry : list) {
        if (remaining == 0) {
            break;
        }
        if (!applies(entry.Sid)) {
            continue;
        }
        const std::uint32_t mask = MapGeneric(entry.Mask, isMutex);
        if (!entry.Allow && (mask & remaining) != 0) {
            return false;
        }
        if (entry.Allow) {
            remaining &= ~mask;
        }
    }
    return remaining == 0;
}

std::uint32_t HostSync::GrantedAccess(ports::Handle handle) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(handle);
    // 0 for a handle this process does not hold.
    return entry == nullptr ? 0 : entry->access;
}

std::size_t HostSync::OpenHandles() {
    Lock lock(km::MachineLock());
    return handles_.size();
}

std::uint32_t HostSync::GetLastError() {
    return lastError;
}

void HostSync::SetLastError(std::uint32_t error) {
    lastError = error;
}

// ---- Events -------------------------------------------------------------------------------------

ports::Handle HostSync::CreateEventKey(bool manualReset, bool initialState, const std::string& name) {
    // A name that reduces to an empty key, such as "Local\", is rejected. A name given as empty or
    // null makes an unnamed event.
    Lock lock(km::MachineLock());
    const std::string key = KeyOf(name);
    if (!name.empty() && key.empty()) {
        lastError = ports::kErrorInvalidName;
        return ports::kNullHandle;
    }
    HandleEntry entry;
    entry.kind = Kind::Event;
    entry.key = key;
    if (key.empty()) {
        // Unnamed events skip the name and security checks and get full access.
        entry.eventHandle = km::UserCreateEvent(std::wstring(), manualReset, initialState);
        entry.access = ports::kEventAllAccess;
        lastError = ports::kErrorSuccess;
        return entry.eventHandle == 0 ? ports::kNullHandle : NewHandle(entry);
    }
    // A name already taken by a mutex fails with invalid handle, as Windows does when the name
    // belongs to an object of another kind.
    if (space_.namedMutexes_.count(key) != 0) {
        lastError = ports::kErrorInvalidHandle; // the name belongs to an object of another kind
        return ports::kNullHandle;
    }
    const bool exists = km::QueryNamedEvent(Wide(key)).exists;
    if (exists) {
        // Opening an existing event through Create asks for full access. A list set to null by
        // SetNamedSecurityInfoA skips the check entirely.
        ObjectSpace::Security* security = space_.SecurityOf(key);
        if (security != nullptr && !security->NullList &&
            !Allowed(security->Entries, ports::kEventAllAccess, false,
                     security->Owner == identity_.UserSid)) {
            lastError = ports::kErrorAccessDenied;
            return ports::kNullHandle;
        }
        entry.eventHandle = km::UserOpenEvent(Wide(key));
    } else {
        entry.eventHandle = km::UserCreateEvent(Wide(key), manualReset, initialState);
        // The creator becomes owner, and the default list gives it, SYSTEM and Administrators full
        // access.
        ObjectSpace::Security security;
        security.Owner = identity_.UserSid;
        security.Entries = DefaultList(identity_.UserSid);
        ObjectSpace::EventSecurity()[key] = security;
    }
    if (entry.eventHandle == 0) {
        lastError = ports::kErrorNotEnoughMemory;
        return ports::kNullHandle;
    }
    entry.access = ports::kEventAllAccess;
    // Success on an existing name still sets ALREADY_EXISTS, which is how callers detect a second
    // instance.
    lastError = exists ? ports::kErrorAlreadyExists : ports::kErrorSuccess;
    return NewHandle(entry);
}

ports::Handle HostSync::OpenEventKey(std::uint32_t desiredAccess, const std::string& name) {
    Lock lock(km::MachineLock());
    const std::string key = KeyOf(name);
    if (key.empty()) {
        lastError = ports::kErrorInvalidName;
        return ports::kNullHandle;
    }
    if (space_.namedMutexes_.count(key) != 0) {
        lastError = ports::kErrorInvalidHandle;
        return ports::kNullHandle;
    }
    if (!km::QueryNamedEvent(Wide(key)).exists) {
        lastError = ports::kErrorFileNotFound;
        return ports::kNullHandle;
    }
    ObjectSpace::Security* security = space_.SecurityOf(key);
    if (security != nullptr && !security->NullList &&
        !Allowed(security->Entries, desiredAccess, false, security->Owner == identity_.UserSid)) {
        lastError = ports::kErrorAccessDenied;
        return ports::kNullHandle;
    }
    HandleEntry entry;
    entry.kind = Kind::Event;
    entry.key = key;
    entry.eventHandle = km::UserOpenEvent(Wide(key));
    // The handle gets only the mapped rights asked for. An event opened with SYNCHRONIZE alone can
    // be waited on, but SetEvent and ResetEvent refuse it.
    entry.access = MapGeneric(desiredAccess, false);
    if (entry.eventHandle == 0) {
        lastError = ports::kErrorFileNotFound;
        return ports::kNullHandle;
    }
    lastError = ports::kErrorSuccess;
    return NewHandle(entry);
}

ports::Handle HostSync::CreateEventA(ports::Bool manualReset, ports::Bool initialState, const char* name) {
    // A null name becomes empty, which means unnamed here but an invalid name for the Open calls.
    return CreateEventKey(manualReset != 0, initialState != 0, name == nullptr ? std::string() : name);
}

ports::Handle HostSync::CreateEventW(ports::Bool manualReset, ports::Bool initialState, const wchar_t* name) {
    // The wide name goes through Narrow, so characters above 0xFF turn into '?' before the key is
    // made.
    return CreateEventKey(manualReset != 0, initialState != 0, Narrow(name));
}

ports::Handle HostSync::OpenEventA(std::uint32_t desiredAccess, ports::Bool, const char* name) {
    return OpenEventKey(desiredAccess, name == nullptr ? std::string() : name);
}

ports::Handle HostSync::OpenEventW(std::uint32_t desiredAccess, ports::Bool, const wchar_t* name) {
    return OpenEventKey(desiredAccess, Narrow(name));
}

ports::Bool HostSync::SetEvent(ports::Handle event) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(event);
    if (entry == nullptr || entry->kind != Kind::Event) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    if ((entry->access & ports::kEventModifyState) == 0) {
        lastError = ports::kErrorAccessDenied;
        return 0;
    }
    if (!km::UserSetEvent(entry->eventHandle)) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    // Waiters are told of the change so the scheduler reruns their ready tests. ResetEvent does
    // not notify, because clearing an event cannot satisfy a wait.
    space_.Sched().SyncObjectChanged();
    return 1;
}

ports::Bool HostSync::ResetEvent(ports::Handle event) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(event);
    if (entry == nullptr || entry->kind != Kind::Event) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    if ((entry->access & ports::kEventModifyState) == 0) {
        lastError = ports::kErrorAccessDenied;
        return 0;
    }
    // A km failure returns 0 without touching the last error.
    return km::UserResetEvent(entry->eventHandle) ? 1 : 0;
}

// ---- Mutexes ------------------------------------------------------------------------------------

ports::Handle HostSync::CreateMutexKey(bool initialOwner, const std::string& name) {
    Lock lock(km::MachineLock());
    const std::string key = KeyOf(name);
    if (!name.empty() && key.empty()) {
        lastError = ports::kErrorInvalidName;
        return ports::kNullHandle;
    }
    HandleEntry entry;
    entry.kind = Kind::Mutex;
    entry.key = key;
    entry.access = ports::kMutexAllAccess;
    if (!key.empty()) {
        // A name held by an event fails with invalid handle, mirroring the check in
        // CreateEventKey.
        if (km::QueryNamedEvent(Wide(key)).exists) {
            lastError = ports::kErrorInvalidHandle;
            return ports::kNullHandle;
        }
        auto it = space_.namedMutexes_.find(key);
        if (it != space_.namedMutexes_.end()) {
            // An existing mutex is shared: the new handle points at the same object and raises
            // Handles. initialOwner is not applied in this case.
            ObjectSpace::Security* security = space_.SecurityOf(key);
            if (security != nullptr && !security->NullList &&
                !Allowed(security->Entries, ports::kMutexAllAccess, true,
                         security->Owner == identity_.UserSid)) {
                lastError = ports::kErrorAccessDenied;
                return ports::kNullHandle;
            }
            entry.mutex = it->second;
            ++entry.mutex->Handles;
            lastError = ports::kErrorAlreadyExists;
            return NewHandle(entry);
        }
    }
    // The space owns every mutex through mutexes_. Handles and namedMutexes_ hold raw pointers
    // into it.
    space_.mutexes_.push_back(std::make_unique<ObjectSpace::Mutex>());
    ObjectSpace::Mutex* mutex = space_.mutexes_.back().get();
    mutex->Key = key;
    mutex->Handles = 1;
    // Ownership is recorded as the current scheduler thread with a recursion count of 1.
    if (initialOwner) {
        mutex->Owner = space_.Sched().CurrentThread();
        mutex->Count = 1;
    }
    // Only named mutexes are registered and given a security list. Unnamed ones are reachable only
    // through their handles.
    if (!key.empty()) {
        space_.namedMutexes_[key] = mutex;
        ObjectSpace::Security security;
        security.Owner = identity_.UserSid;
        security.Entries = DefaultList(identity_.UserSid);
        space_.security_[key] = security;
    }
    entry.mutex = mutex;
    lastError = ports::kErrorSuccess;
    return NewHandle(entry);
}

ports::Handle HostSync::OpenMutexKey(std::uint32_t desiredAccess, const std::string& name) {
    Lock lock(km::MachineLock());
    const std::string key = KeyOf(name);
    auto it = space_.namedMutexes_.find(key);
    if (key.empty() || it == space_.namedMutexes_.end()) {
        // Reports invalid handle when the name belongs to an event, and not found when it belongs
        // to nothing or is empty.
        lastError = km::QueryNamedEvent(Wide(key)).exists && !key.empty() ? ports::kErrorInvalidHandle
                                                                          : ports::kErrorFileNotFound;
        return ports::kNullHandle;
    }
    ObjectSpace::Security* security = space_.SecurityOf(key);
    if (security != nullptr && !security->NullList &&
        !Allowed(security->Entries, desiredAccess, true, security->Owner == identity_.UserSid)) {
        lastError = ports::kErrorAccessDenied;
        return ports::kNullHandle;
    }
    HandleEntry entry;
    entry.kind = Kind::Mutex;
    entry.key = key;
    entry.mutex = it->second;
    // As with events, the handle keeps only the mapped rights requested.
    entry.access = MapGeneric(desiredAccess, true);
    ++entry.mutex->Handles;
    lastError = ports::kErrorSuccess;
    return NewHandle(entry);
}

ports::Handle HostSync::CreateMutexA(ports::Bool initialOwner, const char* name) {
    return CreateMutexKey(initialOwner != 0, name == nullptr ? std::string() : name);
}

ports::Handle HostSync::CreateMutexW(ports::Bool initialOwner, const wchar_t* name) {
    return CreateMutexKey(initialOwner != 0, Narrow(name));
}

ports::Handle HostSync::OpenMutexA(std::uint32_t desiredAccess, ports::Bool, const char* name) {
    return OpenMutexKey(desiredAccess, name == nullptr ? std::string() : name);
}

ports::Handle HostSync::OpenMutexW(std::uint32_t desiredAccess, ports::Bool, const wchar_t* name) {
    return OpenMutexKey(desiredAccess, Narrow(name));
}

ports::Bool HostSync::ReleaseMutex(ports::Handle mutex) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(mutex);
    if (entry == nullptr || entry->kind != Kind::Mutex) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    ObjectSpace::Mutex* object = entry->mutex;
    // Only the owning thread may release, and only while it holds the mutex. Each release undoes
    // one acquire.
    if (object->Owner != space_.Sched().CurrentThread() || object->Count == 0) {
        lastError = ports::kErrorNotOwner;
        return 0;
    }
    // The mutex is freed only when the count reaches zero, and waiters are told only then. For
    // example, after three waits by the owner, the third release frees it.
    if (--object->Count == 0) {
        object->Owner = Scheduler::kNoThread;
        space_.Sched().SyncObjectChanged();
    }
    return 1;
}

// ---- Waits --------------------------------------------------------------------------------------

bool HostSync::TrySatisfy(HandleEntry* entry, Scheduler::ThreadId waiter, bool consume, bool* abandoned) {
    *abandoned = false;
    switch (entry->kind) {
    case Kind::Event:
        // With consume the event is taken as a successful wait takes it. Without consume its state
        // is only read.
        return consume ? km::UserTryWaitEvent(entry->eventHandle) : km::UserEventSignaled(entry->eventHandle);
    case Kind::Mutex: {
        ObjectSpace::Mutex* m = entry->mutex;
        bool ownerGone = false;
        // A mutex held by another thread blocks the waiter unless that thread has exited. In that
        // case the mutex is treated as abandoned.
        if (m->Owner != Scheduler::kNoThread && m->Owner != waiter) {
            bool running = true;
            // A mutex whose owner thread ended without releasing it is abandoned: the next waiter
            // gets it with kWaitAbandoned0.
            ownerGone = space_.Sched().ExitCode(m->Owner, nullptr, &running) && !running;
            if (!ownerGone) {
                return false;
            }
        }
        // Taking an abandoned mutex first drops the old recursion count, so the waiter starts at
        // 1. A waiter that already owns the mutex just adds to its count.
        if (consume) {
            if (ownerGone) {
                m->Count = 0;
                *abandoned = true;
            }
            m->Owner = waiter;
            ++m->Count;
        } else {
            *abandoned = ownerGone;
        }
        return true;
    }
    case Kind::Thread: {
        bool running = true;
        // A thread handle is signalled once the scheduler reports the thread exited.
        return space_.Sched().ExitCode(entry->thread, nullptr, &running) && !running;
    }
    }
    return false;
}

std::uint32_t HostSync::Wait(std::uint32_t count, const ports::Handle* handles, bool waitAll,
                             std::uint32_t milliseconds) {
    Lock lock(km::MachineLock());
    // At most kMaximumWaitObjects handles. An empty or null list fails before any lookup.
    if (count == 0 || count > ports::kMaximumWaitObjects || handles == nullptr) {
        lastError = ports::kErrorInvalidParameter;
        return ports::kWaitFailed;
    }
    // Copies: another thread of this process may close a handle while this one waits. Only the
    // fields a wait reads are copied (no name), so a wait allocates nothing.
    HandleEntry entries[ports::kMaximumWaitObjects];
    for (std::uint32_t i = 0; i < count; ++i) {
        HandleEntry* entry = Lookup(handles[i]);
        if (entry == nullptr) {
            lastError = ports::kErrorInvalidHandle;
            return ports::kWaitFailed;
        }
        // Each handle needs SYNCHRONIZE, and for wait-all the same handle may appear only once.
        if ((entry->access & ports::kSynchronize) == 0) {
            lastError = ports::kErrorAccessDenied;
            return ports::kWaitFailed;
        }
        if (waitAll) {
            for (std::uint32_t j = 0; j < i; ++j) {
                if (handles[j] == handles[i]) {
                    lastError = ports::kErrorInvalidParameter;
                    return ports::kWaitFailed;
                }
            }
        }
        entries[i].kind = entry->kind;
        entries[i].eventHandle = entry->eventHandle;
        entries[i].mutex = entry->mutex;
        entries[i].thread = entry->thread;
        entries[i].access = entry->access;
    }
    // deadline is kNever for kInfinite. Otherwise it is virtual-clock time, e.g. 250 ms from now.
    Scheduler& scheduler = space_.Sched();
    const Scheduler::ThreadId waiter = scheduler.CurrentThread();
    const vclock::Time deadline =
        milliseconds == ports::kInfinite
            ? kNever
            : scheduler.Now() + static_cast<vclock::Time>(milliseconds) * vclock::kMillisecond;
    std::uint32_t result = ports::kWaitFailed;
    auto ready = [&]() -> bool {
        bool abandoned = false;
        // Wait-any takes the first satisfiable object in index order and returns its index. For
        // example, if handle 0 is unsignalled and handle 1 is an abandoned mutex, the result is
        // kWaitAbandoned0 + 1.
        if (!waitAll) {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (TrySatisfy(&entries[i], waiter, true, &abandoned)) {
                    result = (abandoned ? ports::kWaitAbandoned0 : ports::kWaitObject0) + i;
                    return true;
                }
            }
        } else {
            // Wait-all first checks every object without taking any. Only if all are ready does it
            // take them all, so nothing is consumed on a partial match. The result names the first
            // abandoned index, if any.
            bool all = true;
            for (std::uint32_t i = 0; i < count && all; ++i) {
                all = TrySatisfy(&entries[i], waiter, false, &abandoned);
            }
            if (all) {
                std::uint32_t firstAbandoned = count;
                for (std::uint32_t i = 0; i < count; ++i) {
                    TrySatisfy(&entries[i], waiter, true, &abandoned);
                    if (abandoned && firstAbandoned == count) {
                        firstAbandoned = i;
                    }
                }
                result =
                    firstAbandoned == count ? ports::kWaitObject0 : ports::kWaitAbandoned0 + firstAbandoned;
                return true;
            }
        }
        // The deadline is checked after the objects, so a ready object wins over an expired
        // deadline, and a zero timeout acts as a poll.
        if (deadline != kNever && scheduler.Now() >= deadline) {
            result = ports::kWaitTimeout;
            return true;
        }
        return false;
    };
    // The same test without taking anything, for the scheduler to decide whether a change concerns
    // this waiter (it may run on the thread that made the change).
    auto mayBeReady = [&]() -> bool {
        if (deadline != kNever && scheduler.Now() >= deadline) {
            return true;
        }
        bool abandoned = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const bool signalled = TrySatisfy(&entries[i], waiter, false, &abandoned);
            if (signalled && !waitAll) {
                return true;
            }
            if (!signalled && waitAll) {
                return false;
            }
        }
        return waitAll;
    };
    // A false return from Block is reported as a failed wait with invalid handle.
    if (!scheduler.Block(
            lock, ready, [deadline] { return deadline; }, mayBeReady)) {
        lastError = ports::kErrorInvalidHandle;
        return ports::kWaitFailed;
    }
    return result;
}

std::uint32_t HostSync::WaitForSingleObject(ports::Handle object, std::uint32_t milliseconds) {
    return Wait(1, &object, false, milliseconds);
}

std::uint32_t HostSync::WaitForMultipleObjects(std::uint32_t count, const ports::Handle* handles,
                                               ports::Bool waitAll, std::uint32_t milliseconds) {
    return Wait(count, handles, waitAll != 0, milliseconds);
}

void HostSync::Sleep(std::uint32_t milliseconds) {
    Lock lock(km::MachineLock());
    Scheduler& scheduler = space_.Sched();
    // Sleep(0) only yields the lock and the processor to other ready threads.
    if (milliseconds == 0) {
        scheduler.Yield(lock);
        return;
    }
    const vclock::Time deadline =
        milliseconds == ports::kInfinite
            ? kNever
            : scheduler.Now() + static_cast<vclock::Time>(milliseconds) * vclock::kMillisecond;
    // Taking nothing, the test is its own mayBeReady: no event or message wakes a sleeper early.
    const std::function<bool()> due = [&] { return deadline != kNever && scheduler.Now() >= deadline; };
    // With kInfinite, due is never true, so the thread stays blocked.
    scheduler.Block(
        lock, due, [deadline] { return deadline; }, due);
}

// ---- Handles and threads ------------------------------------------------------------------------

ports::Bool HostSync::CloseHandle(ports::Handle object) {
    Lock lock(km::MachineLock());
    auto it = handles_.find(static_cast<std::uintptr_t>(object));
    if (it == handles_.end()) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    // The entry is copied before erasing so its fields stay readable after the map slot is gone.
    HandleEntry entry = it->second;
    handles_.erase(it);
    switch (entry.kind) {
    case Kind::Event:
        km::UserCloseEvent(entry.eventHandle);
        // When this was the last handle and km no longer has the event, its security entry is
        // dropped too.
        if (!entry.key.empty() && !km::QueryNamedEvent(Wide(entry.key)).exists) {
            ObjectSpace::EventSecurity().erase(entry.key);
        }
        break;
    case Kind::Mutex:
        // At zero handles, a named mutex leaves the name table and loses its list, so a later
        // create makes a fresh one. The object itself stays owned by space_.mutexes_.
        if (--entry.mutex->Handles == 0 && !entry.key.empty()) {
            space_.namedMutexes_.erase(entry.key);
            space_.security_.erase(entry.key);
        }
        break;
    case Kind::Thread:
        break;
    }
    return 1;
}

ports::Handle HostSync::CreateThread(ports::ThreadStartRoutine start, void* parameter,
                                     std::uint32_t creationFlags, std::uint32_t* threadId) {
    // Suspended creation is not supported and fails like a bad argument, as does a null start
    // routine.
    if (start == nullptr || (creationFlags & ports::kCreateSuspended) != 0) {
        lastError = ports::kErrorInvalidParameter;
        return ports::kNullHandle;
    }
    Lock lock(km::MachineLock());
    // The start routine and its parameter are wrapped into a closure for the scheduler, and the
    // routine's return value is passed back to it.
    const Scheduler::ThreadId id =
        space_.Sched().StartThread([start, parameter] { return start(parameter); }, "");
    if (threadId != nullptr) {
        *threadId = id;
    }
    HandleEntry entry;
    entry.kind = Kind::Thread;
    entry.thread = id;
    entry.access = kThreadAllAccess;
    lastError = ports::kErrorSuccess;
    return NewHandle(entry);
}

ports::Bool HostSync::SetThreadPriority(ports::Handle thread, int priority) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(thread);
    if (entry == nullptr || entry->kind != Kind::Thread) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    if (!IsSystemThreadPriority(priority)) {
        lastError = ports::kErrorInvalidParameter;
        return 0;
    }
    // A valid priority the scheduler still refuses is reported as an invalid handle.
    if (!space_.Sched().SetPriority(entry->thread, priority)) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    return 1;
}

int HostSync::GetThreadPriority(ports::Handle thread) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(thread);
    if (entry == nullptr || entry->kind != Kind::Thread) {
        lastError = ports::kErrorInvalidHandle;
        return ports::kThreadPriorityErrorReturn;
    }
    return space_.Sched().Priority(entry->thread);
}

std::uint32_t HostSync::GetCurrentThreadId() {
    return space_.Sched().CurrentThread();
}

ports::Bool HostSync::GetExitCodeThread(ports::Handle thread, std::uint32_t* exitCode) {
    Lock lock(km::MachineLock());
    HandleEntry* entry = Lookup(thread);
    // A null exitCode is reported as invalid handle, the same as a wrong handle.
    if (entry == nullptr || entry->kind != Kind::Thread || exitCode == nullptr) {
        lastError = ports::kErrorInvalidHandle;
        return 0;
    }
    return space_.Sched().ExitCode(entry->thread, exitCode, nullptr) ? 1 : 0;
}

// ---- Critical sections --------------------------------------------------------------------------

ports::Bool HostSync::InitializeCriticalSectionAndSpinCount(ports::CriticalSection* section, std::uint32_t) {
    if (section == nullptr) {
        lastError = ports::kErrorInvalidParameter;
        return 0;
    }
    Lock lock(km::MachineLock());
    // Sections are numbered from the space's counter. The Opaque bytes are zeroed before the
    // record is written, so the rest of the storage is predictable.
    SectionRecord record{space_.nextSection_++, kSectionMagic};
    space_.sections_[record.Id] = ObjectSpace::Section{};
    std::memset(section->Opaque, 0, sizeof(section->Opaque));
    std::memcpy(section->Opaque, &record, sizeof(record));
    return 1;
}

void HostSync::EnterCriticalSection(ports::CriticalSection* section) {
    if (section == nullptr) {
        return;
    }
    Lock lock(km::MachineLock());
    const SectionRecord record = ReadSection(section);
    if (record.Magic != kSectionMagic || space_.sections_.count(record.Id) == 0) {
        return; // not initialised or deleted: undefined on Windows, ignored here
    }
    Scheduler& scheduler = space_.Sched();
    const Scheduler::ThreadId me = scheduler.CurrentThread();
    ObjectSpace* space = &space_;
    const std::uint64_t id = record.Id;
    // Blocks with no deadline until the section is free or already held by this thread, then takes
    // it, counting re-entries. mayBeReady gives the same test without taking. If the section is
    // deleted while waiting, the call returns without holding anything.
    scheduler.Block(
        lock,
        [space, id, me] {
            auto it = space->sections_.find(id);
            if (it == space->sections_.end()) {
                return true; // deleted while waited on
            }
            if (it->second.Owner != Scheduler::kNoThread && it->second.Owner != me) {
                return false;
            }
            it->second.Owner = me;
            ++it->second.Count;
            return true;
        },
        nullptr,
        [space, id, me] {
            auto it = space->sections_.find(id);
            return it == space->sections_.end() || it->second.Owner == Scheduler::kNoThread ||
                   it->second.Owner == me;
        });
}

void HostSync::LeaveCriticalSection(ports::CriticalSection* section) {
    if (section == nullptr) {
        return;
    }
    Lock lock(km::MachineLock());
    const SectionRecord record = ReadSection(section);
    auto it = space_.sections_.find(record.Id);
    if (record.Magic != kSectionMagic || it == space_.sections_.end()) {
        return;
    }
    if (it->second.Owner != space_.Sched().CurrentThread() || it->second.Count == 0) {
        return; // leaving a section one does not hold: ignored
    }
    // Each leave undoes one enter. At zero the section is freed and blocked enterers are told.
    if (--it->second.Count == 0) {
        it->second.Owner = Scheduler::kNoThread;
        space_.Sched().SyncObjectChanged();
    }
}

void HostSync::DeleteCriticalSection(ports::CriticalSection* section) {
    if (section == nullptr) {
        return;
    }
    Lock lock(km::MachineLock());
    const SectionRecord record = ReadSection(section);
    // Erasing the section and notifying wakes every blocked enterer, whose test then sees the
    // section gone. Zeroing the bytes makes later calls on this storage fail the magic check.
    if (record.Magic == kSectionMagic) {
        space_.sections_.erase(record.Id);
        space_.Sched().SyncObjectChanged();
    }
    std::memset(section->Opaque, 0, sizeof(section->Opaque));
}

// ---- Security identifiers and access lists ------------------------------------------------------

ports::Bool HostSync::AllocateAndInitializeSid(const ports::SidIdentifierAuthority* authority,
                                               std::uint8_t subAuthorityCount, std::uint32_t s0,
                                               std::uint32_t s1, std::uint32_t s2, std::uint32_t s3,
                                               std::uint32_t s4, std::uint32_t s5, std::uint32_t s6,
                                               std::uint32_t s7, ports::Sid** sid) {
    if (authority == nullptr || sid == nullptr || subAuthorityCount == 0 || subAuthorityCount > 8) {
        lastError = ports::kErrorInvalidParameter;
        return 0;
    }
    unsigned long long value = 0;
    // The authority bytes are read big-endian into one number, followed by the first
    // subAuthorityCount values. For example, bytes 0,0,0,0,0,5 with count 2, s0 = 32 and s1 = 544
    // give "S-1-5-32-544".
    for (std::uint8_t byte : authority->Value) {
        value = (value << 8) | byte;
    }
    std::string text = "S-1-" + std::to_string(value);
    const std::uint32_t subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (std::uint8_t i = 0; i < subAuthorityCount; ++i) {
        text += "-" + std::to_string(subs[i]);
    }
    Lock lock(km::MachineLock());
    auto* made = new ports::Sid{text};
    // Recorded as a SID so that only FreeSid or the destructor deletes it.
    allocations_[made] = Block::Sid;
    *sid = made;
    return 1;
}

void* HostSync::FreeSid(ports::Sid* sid) {
    Lock lock(km::MachineLock());
    auto it = allocations_.find(sid);
    // Returns the pointer unchanged for anything this process did not allocate as a SID, and null
    // once it is freed.
    if (it == allocations_.end() || it->second != Block::Sid) {
        return sid;
    }
    allocations_.erase(it);
    delete sid;
    return nullptr;
}

std::uint32_t HostSync::GetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                              std::uint32_t securityInfo, ports::Acl** dacl,
                                              ports::SecurityDescriptor** descriptor) {
    // Only kernel objects with DACL information requested are handled, and a descriptor pointer is
    // required.
    if (objectName == nullptr || objectType != ports::kSeKernelObject ||
        (securityInfo & ports::kDaclSecurityInformation) == 0 || descriptor == nullptr) {
        return ports::kErrorInvalidParameter;
    }
    Lock lock(km::MachineLock());
    const std::string key = KeyOf(objectName);
    ObjectSpace::Security* security = key.empty() ? nullptr : space_.SecurityOf(key);
    if (security == nullptr) {
        return ports::kErrorFileNotFound;
    }
    const bool isMutex = space_.namedMutexes_.count(key) != 0;
    // Reading needs READ_CONTROL, which the owner always has through Allowed.
    if (!security->NullList &&
        !Allowed(security->Entries, ports::kReadControl, isMutex, security->Owner == identity_.UserSid)) {
        return ports::kErrorAccessDenied;
    }
    // The descriptor holds a copy of the list. Its Dacl address goes into acls_ so that
    // SetEntriesInAclA and SetNamedSecurityInfoA accept it. For a null list, *dacl is set to null.
    // The caller frees the descriptor with LocalFree.
    auto* made = new ports::SecurityDescriptor{security->Owner, ports::Acl{security->Entries}};
    allocations_[made] = Block::Descriptor;
    acls_.insert(&made->Dacl);
    *descriptor = made;
    if (dacl != nullptr) {
        *dacl = security->NullList ? nullptr : &made->Dacl;
    }
    return ports::kErrorSuccess;
}

std::uint32_t HostSync::SetEntriesInAclA(std::uint32_t count, const ports::ExplicitAccess* entries,
                                         ports::Acl* oldAcl, ports::Acl** newAcl) {
    if (newAcl == nullptr || (count > 0 && entries == nullptr)) {
        return ports::kErrorInvalidParameter;
    }
    Lock lock(km::MachineLock());
    // oldAcl must be a list this process handed out and has not freed.
    if (oldAcl != nullptr && acls_.count(oldAcl) == 0) {
        return ports::kErrorInvalidParameter;
    }
    // The new list starts as a copy of the old one, so oldAcl itself is never changed.
    std::vector<AccessEntry> list = oldAcl == nullptr ? std::vector<AccessEntry>() : oldAcl->Entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ports::ExplicitAccess& e = entries[i];
        if (e.Trustee.TrusteeForm != ports::kTrusteeIsSid || e.Trustee.Name == nullptr) {
            return ports::kErrorInvalidParameter;
        }
        const std::string sid = e.Trustee.Name->Text;
        auto forTrustee = [&](bool allow) {
            return [&, allow](const AccessEntry& a) { return a.Sid == sid && a.Allow == allow; };
        };
        switch (e.AccessMode) {
        // Grant adds its bits to an existing allow entry for the same SID and inheritance, or else
        // appends a new allow entry.
        case ports::kGrantAccess: {
            auto it = std::find_if(list.begin(), list.end(), [&](const AccessEntry& a) {
                return a.Sid == sid && a.Allow && a.Inheritance == e.Inheritance;
            });
            if (it != list.end()) {
                it->Mask |= e.AccessPermissions;
            } else {
                list.push_back(AccessEntry{true, e.AccessPermissions, sid, e.Inheritance});
            }
            break;
        }
        case ports::kSetAccess:
            // Set removes every allow and deny entry for the SID, then appends one allow entry.
            list.erase(std::remove_if(list.begin(), list.end(), forTrustee(true)), list.end());
            list.erase(std::remove_if(list.begin(), list.end(), forTrustee(false)), list.end());
            list.push_back(AccessEntry{true, e.AccessPermissions, sid, e.Inheritance});
            break;
        case ports::kDenyAccess:
            // Denials go first, as the canonical order of an access list wants.
            list.insert(list.begin(), AccessEntry{false, e.AccessPermissions, sid, e.Inheritance});
            break;
        case ports::kRevokeAccess:
            // Revoke removes every entry for the SID, allow or deny.
            list.erase(
                std::remove_if(list.begin(), list.end(), [&](const AccessEntry& a) { return a.Sid == sid; }),
                list.end());
            break;
        default:
            // An unknown mode, or a trustee not given as a SID, fails before anything is
            // allocated.
            return ports::kErrorInvalidParameter;
        }
    }
    auto* made = new ports::Acl{list};
    allocations_[made] = Block::Acl;
    acls_.insert(made);
    *newAcl = made;
    return ports::kErrorSuccess;
}

std::uint32_t HostSync::SetNamedSecurityInfoA(const char* objectName, std::uint32_t objectType,
                                              std::uint32_t securityInfo, ports::Acl* dacl) {
    if (objectName == nullptr || objectType != ports::kSeKernelObject ||
        (securityInfo & ports::kDaclSecurityInformation) == 0) {
        return ports::kErrorInvalidParameter;
    }
    Lock lock(km::MachineLock());
    // A non-null list must be one this process still holds. A null list marks the object NullList,
    // which every access check in this file then skips.
    if (dacl != nullptr && acls_.count(dacl) == 0) {
        return ports::kErrorInvalidParameter;
    }
    const std::string key = KeyOf(objectName);
    ObjectSpace::Security* security = key.empty() ? nullptr : space_.SecurityOf(key);
    if (security == nullptr) {
        return ports::kErrorFileNotFound;
    }
    const bool isMutex = space_.namedMutexes_.count(key) != 0;
    // Replacing the list needs WRITE_DAC, which the owner always has. The entries are copied, so
    // freeing dacl afterwards leaves the object's list intact.
    if (!security->NullList &&
        !Allowed(security->Entries, ports::kWriteDac, isMutex, security->Owner == identity_.UserSid)) {
        return ports::kErrorAccessDenied;
    }
    security->NullList = dacl == nullptr;
    security->Entries = dacl == nullptr ? std::vector<AccessEntry>() : dacl->Entries;
    return ports::kErrorSuccess;
}

void* HostSync::LocalFree(void* memory) {
    if (memory == nullptr) {
        return nullptr;
    }
    Lock lock(km::MachineLock());
    auto it = allocations_.find(memory);
    if (it == allocations_.end()) {
        return memory;
    }
    // SID blocks are refused and returned unchanged. An ACL or descriptor is first removed from
    // acls_ and then deleted. Success returns null and failure returns the pointer, as LocalFree
    // does.
    switch (it->second) {
    case Block::Sid:
        return memory; // SIDs from AllocateAndInitializeSid go back through FreeSid
    case Block::Acl:
        acls_.erase(memory);
        delete static_cast<ports::Acl*>(memory);
        break;
    case Block::Descriptor: {
        auto* descriptor = static_cast<ports::SecurityDescriptor*>(memory);
        acls_.erase(&descriptor->Dacl);
        delete descriptor;
        break;
    }
    }
    allocations_.erase(it);
    return nullptr;
}

} // namespace host
