// Dispatcher objects of the kernel stand-in: events, mutexes, timers, waits, delays and busy-waits,
// and the named events that kernel and user mode share.
//
// A wait at PASSIVE_LEVEL runs the machine (the virtual clock, with the DPCs, interrupts and work
// items that become due) until the object is signalled or the timeout passes. A wait without a
// timeout gives up after kInfiniteWaitBound of virtual time and reports a fault: a hang in the
// simulation is always a bug. Named events live as long as any kernel or user handle holds them;
// an event whose last handle closed is kept as a dead object so that a stale pointer faults
// instead of touching freed memory.
#include "platform/kernel/km_internal.h"

using km::Fault;
using km::M;

namespace km {

// An event's state is read without the machine's lock (KeReadStateEvent, on the driver's every
// signal) and written under it, possibly by another real thread (user-mode waits): every access is
// atomic.
inline LONG LoadState(const KEVENT* event) {
    return __atomic_load_n(&event->SignalState, __ATOMIC_ACQUIRE);
}
inline void StoreState(KEVENT* event, LONG state) {
    __atomic_store_n(&event->SignalState, state, __ATOMIC_RELEASE);
}

namespace {

// Absolute clock time of a kernel due time / timeout (negative: relative, 100 ns units).
vclock::Time DueToClock(LONGLONG due) {
    vclock::Time now = vclock::Now();
    if (due < 0) {
        // Relative; -due fits in 63 bits, the product is bounded below.
        ULONGLONG ticks = static_cast<ULONGLONG>(-(due + 1)) + 1;
        if (ticks > (UINT64_MAX - now) / 100) {
            return UINT64_MAX;
        }
        return now + ticks * 100;
    }
    if (due <= kSystemTimeAtPowerOn) {
        return now; // in the past: due at once
    }
    ULONGLONG ticks = static_cast<ULONGLONG>(due - kSystemTimeAtPowerOn);
    if (ticks > UINT64_MAX / 100) {
        return UINT64_MAX;
    }
    vclock::Time when = ticks * 100;
    return when < now ? now : when;
}

LONGLONG SystemTimeNow() {
    return kSystemTimeAtPowerOn + static_cast<LONGLONG>(vclock::Now() / 100);
}

// Strips the namespace prefixes under which the same event is known: "\BaseNamedObjects\",
// "Global\" (both sides of the session boundary are one namespace here).
std::wstring EventKey(const std::wstring& name) {
    std::wstring key = name;
    const std::wstring kernelPrefix = L"\\BaseNamedObjects\\";
    const std::wstring globalPrefix = L"Global\\";
    if (key.compare(0, kernelPrefix.size(), kernelPrefix) == 0) {
        key.erase(0, kernelPrefix.size());
    }
    if (key.compare(0, globalPrefix.size(), globalPrefix) == 0) {
        key.erase(0, globalPrefix.size());
    }
    return key;
}

NamedEvent* CreateNamedEvent(const std::wstring& key, EVENT_TYPE type, bool signaled) {
    Machine& m = M();
    auto object = std::make_unique<NamedEvent>();
    object->Event.HostMagic = kEventMagic;
    object->Event.Type = type;
    km::StoreState(&object->Event, signaled ? 1 : 0);
    object->Event.HostNamed = object.get();
    object->Key = key;
    NamedEvent* raw = object.get();
    m.EventObjects.push_back(std::move(object));
    if (!key.empty()) {
        m.EventNames[key] = raw;
    }
    return raw;
}

// Called when a handle goes away: the last one ends the object (and frees its name).
void ReleaseIfUnreferenced(NamedEvent* object) {
    if (object->KernelHandles > 0 || object->UserHandles > 0) {
        return;
    }
    Machine& m = M();
    auto it = m.EventNames.find(object->Key);
    if (it != m.EventNames.end() && it->second == object) {
        m.EventNames.erase(it);
    }
    object->Event.HostMagic = kDeadEventMagic;
}

PKEVENT OpenKernelEvent(PUNICODE_STRING EventName, PHANDLE EventHandle, EVENT_TYPE type, const char* what) {
    Machine& m = M();
    if (m.Irql != PASSIVE_LEVEL) {
        Fault(std::string(what) + " above PASSIVE_LEVEL");
        return nullptr;
    }
    if (EventHandle == nullptr) {
        Fault(std::string(what) + " without a handle to return");
        return nullptr;
    }
    std::wstring name = ToWide(EventName);
    if (name.empty() || name[0] != L'\\') {
        *EventHandle = nullptr;
        return nullptr; // not an object-manager path: the open fails
    }
    std::wstring key = EventKey(name);
    if (key.empty() || m.FailingEventNames.count(key) != 0) {
        *EventHandle = nullptr;
        return nullptr;
    }
    NamedEvent* object = nullptr;
    auto it = m.EventNames.find(key);
    if (it != m.EventNames.end()) {
        object = it->second;
    } else {
        // The kernel creates a missing event in the signalled state.
        object = CreateNamedEvent(key, type, true);
    }
    ++object->KernelHandles;
    ++m.Allocations;
    std::uintptr_t handle = m.NextKernelHandle;
    m.NextKernelHandle += 4;
    m.KernelHandles[handle] = object;
    *EventHandle = reinterpret_cast<HANDLE>(handle);
    return &object->Event;
}

[[gnu::cold, gnu::noinline]] bool CheckEventSlow(PRKEVENT Event, const char* what) {
    if (Event == nullptr) {
        Fault(std::string(what) + " on a null event");
        return false;
    }
    if (Event->HostMagic == kDeadEventMagic) {
        Fault(std::string(what) + " on a named event after its last handle was closed");
        return false;
    }
    if (Event->HostMagic != kEventMagic) {
        Fault(std::string(what) + " on an event that was never initialised");
        return false;
    }
    return true;
}

// A live event is the common case: one compare of its magic.
inline bool CheckEvent(PRKEVENT Event, const char* what) {
    if (Event != nullptr && Event->HostMagic == kEventMagic) {
        return true;
    }
    return CheckEventSlow(Event, what);
}

void NoteNamedSet(PRKEVENT Event) {
    Machine& m = M();
    if (Event->HostNamed != nullptr && m.EventSetObserverFn) {
        auto* object = static_cast<NamedEvent*>(Event->HostNamed);
        m.EventSetObserverFn(object->Key);
    }
}

NamedEvent* UserEvent(std::uintptr_t handle) {
    Machine& m = M();
    auto it = m.UserHandles.find(handle);
    return it == m.UserHandles.end() ? nullptr : it->second;
}

std::uintptr_t NewUserHandle(NamedEvent* object) {
    Machine& m = M();
    ++object->UserHandles;
    std::uintptr_t handle = m.NextUserHandle;
    m.NextUserHandle += 4;
    m.UserHandles[handle] = object;
    return handle;
}

// Takes a signalled object for the current thread; false when it is not available.
bool TryAcquire(PVOID Object) {
    Machine& m = M();
    ULONG magic = *static_cast<ULONG*>(Object);
    if (magic == kEventMagic) {
        auto* event = static_cast<PKEVENT>(Object);
        if (km::LoadState(event) == 0) {
            return false;
        }
        if (event->Type == SynchronizationEvent) {
            km::StoreState(event, 0);
        }
        return true;
    }
    if (magic == kMutexMagic) {
        auto* mutex = static_cast<PKMUTEX>(Object);
        if (mutex->Recursion > 0 && m.MutexOwners[mutex] != m.Thread) {
            return false;
        }
        ++mutex->Recursion;
        m.MutexOwners[mutex] = m.Thread;
        return true;
    }
    auto* timer = static_cast<PKTIMER>(Object);
    return timer->HostSignaled != FALSE;
}

void TimerExpired(PKTIMER timer) {
    Machine& m = M();
    if (TimerList::IsSet(timer)) {
        m.SetTimers.erase(timer);
    }
    timer->HostEvent = 0;
    timer->HostSignaled = TRUE;
    PKDPC dpc = timer->HostDpc;
    if (dpc != nullptr) {
        LONGLONG now = SystemTimeNow();
        PVOID low = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(now & 0xFFFFFFFF));
        PVOID high = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>((now >> 32) & 0xFFFFFFFF));
        if (m.TimerDpcLatency > 0) {
            QueueRemoteDpc(dpc, low, high);
        } else {
            KeInsertQueueDpc(dpc, low, high);
        }
    }
}

} // namespace

// A timer whose magic was checked is in the list of set timers while its flag says so and its clock
// event is still pending; a timer left set across ResetMachine has an event id that the fresh clock
// never hands out again, so it counts as not set.
bool TimerSet(const KTIMER* timer) {
    return km::TimerList::IsSet(timer) && vclock::Pending(timer->HostEvent);
}

int DropTimersAndDpcsIn(const void* begin, const void* end, const std::string& owner) {
    Machine& m = M();
    auto inside = [&](const void* p) {
        auto* b = static_cast<const char*>(begin);
        auto* e = static_cast<const char*>(end);
        auto* x = static_cast<const char*>(p);
        return x >= b && x < e;
    };
    int dropped = 0;
    for (PKTIMER timer = m.SetTimers.first(); timer != nullptr;) {
        PKTIMER next = timer->HostNext;
        if (inside(timer)) {
            Fault(owner + " is freed with a kernel timer inside it still set");
            vclock::Cancel(timer->HostEvent);
            m.SetTimers.erase(timer);
            ++dropped;
        }
        timer = next;
    }
    const int dpcs = m.Dpcs.remove_if([&inside](PKDPC dpc) {
        if (!inside(dpc)) {
            return false;
        }
        dpc->HostQueued = FALSE;
        return true;
    });
    for (int i = 0; i < dpcs; ++i) {
        Fault(owner + " is freed with a DPC inside it still queued");
    }
    dropped += dpcs;
    for (auto it = m.RemoteDpcs.begin(); it != m.RemoteDpcs.end();) {
        if (inside(it->Dpc)) {
            Fault(owner + " is freed with a DPC inside it still running on the other processor");
            vclock::Cancel(it->Event);
            it = m.RemoteDpcs.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    for (auto it = m.MutexOwners.begin(); it != m.MutexOwners.end();) {
        it = inside(it->first) ? m.MutexOwners.erase(it) : std::next(it);
    }
    return dropped;
}

void ResetObjects() {
    Machine& m = M();
    m.EventNames.clear();
    m.FailingEventNames.clear();
    m.EventObjects.clear();
    m.KernelHandles.clear();
    m.UserHandles.clear();
    m.NextKernelHandle = 0x80000004;
    m.NextUserHandle = 0x1000;
    m.EventSetObserverFn = nullptr;
}

// ---- User side of the named events -------------------------------------------------------------

void FailKernelEventOpens(const std::wstring& name) {
    Guard g(M().Lock);
    M().FailingEventNames.insert(EventKey(name));
}

NamedEventState QueryNamedEvent(const std::wstring& name) {
    Guard g(M().Lock);
    auto it = M().EventNames.find(EventKey(name));
    if (it == M().EventNames.end()) {
        return NamedEventState{false, false, false, 0, 0};
    }
    NamedEvent* object = it->second;
    return NamedEventState{true, km::LoadState(&object->Event) != 0, object->Event.Type == NotificationEvent,
                           object->KernelHandles, object->UserHandles};
}

std::uintptr_t UserCreateEvent(const std::wstring& name, bool manualReset, bool initialState) {
    Guard g(M().Lock);
    std::wstring key = EventKey(name);
    if (!name.empty() && key.empty()) {
        return 0;
    }
    NamedEvent* object = nullptr;
    if (!key.empty()) {
        auto it = M().EventNames.find(key);
        if (it != M().EventNames.end()) {
            object = it->second; // an existing event is opened as it is
        }
    }
    if (object == nullptr) {
        object = CreateNamedEvent(key, manualReset ? NotificationEvent : SynchronizationEvent, initialState);
    }
    return NewUserHandle(object);
}

std::uintptr_t UserOpenEvent(const std::wstring& name) {
    Guard g(M().Lock);
    std::wstring key = EventKey(name);
    auto it = M().EventNames.find(key);
    if (key.empty() || it == M().EventNames.end()) {
        return 0;
    }
    return NewUserHandle(it->second);
}

bool UserSetEvent(std::uintptr_t handle) {
    Guard g(M().Lock);
    NamedEvent* object = UserEvent(handle);
    if (object == nullptr) {
        return false;
    }
    km::StoreState(&object->Event, 1);
    return true;
}

bool UserResetEvent(std::uintptr_t handle) {
    Guard g(M().Lock);
    NamedEvent* object = UserEvent(handle);
    if (object == nullptr) {
        return false;
    }
    km::StoreState(&object->Event, 0);
    return true;
}

bool UserEventSignaled(std::uintptr_t handle) {
    Guard g(M().Lock);
    NamedEvent* object = UserEvent(handle);
    return object != nullptr && km::LoadState(&object->Event) != 0;
}

bool UserTryWaitEvent(std::uintptr_t handle) {
    Guard g(M().Lock);
    NamedEvent* object = UserEvent(handle);
    if (object == nullptr || km::LoadState(&object->Event) == 0) {
        return false;
    }
    if (object->Event.Type == SynchronizationEvent) {
        km::StoreState(&object->Event, 0);
    }
    return true;
}

bool UserCloseEvent(std::uintptr_t handle) {
    Guard g(M().Lock);
    NamedEvent* object = UserEvent(handle);
    if (object == nullptr) {
        return false;
    }
    M().UserHandles.erase(handle);
    --object->UserHandles;
    ReleaseIfUnreferenced(object);
    return true;
}

void ObserveNamedEventSets(EventSetObserver observer) {
    Guard g(M().Lock);
    M().EventSetObserverFn = std::move(observer);
}

std::recursive_mutex& MachineLock() {
    return M().Lock;
}

void SetNamedEventChangeHook(std::function<void()> hook) {
    Guard g(M().Lock);
    M().NamedEventChangeHookFn = std::move(hook);
}

} // namespace km

// ---- Events --------------------------------------------------------------------------------------

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
    if (Event == nullptr) {
        Fault("KeInitializeEvent on a null event");
        return;
    }
    Event->HostMagic = km::kEventMagic;
    Event->Type = Type;
    km::StoreState(Event, State ? 1 : 0);
    Event->HostNamed = nullptr;
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait) {
    (void)Increment;
    (void)Wait;
    if (!km::CheckEvent(Event, "KeSetEvent")) {
        return 0;
    }
    if (M().Irql > DISPATCH_LEVEL) {
        Fault("KeSetEvent above DISPATCH_LEVEL");
        return 0;
    }
    // Under the machine lock: a user-mode wait on another real thread may be reading this event.
    km::Guard g(M().Lock);
    km::NoteEventUse(Event);
    LONG previous = km::LoadState(Event);
    km::StoreState(Event, 1);
    km::NoteNamedSet(Event);
    if (Event->HostNamed != nullptr && M().NamedEventChangeHookFn) {
        M().NamedEventChangeHookFn();
    }
    return previous;
}

VOID KeClearEvent(PRKEVENT Event) {
    km::Guard g(M().Lock);
    if (km::CheckEvent(Event, "KeClearEvent")) {
        km::NoteEventUse(Event);
        km::StoreState(Event, 0);
    }
}

LONG KeResetEvent(PRKEVENT Event) {
    km::Guard g(M().Lock);
    if (!km::CheckEvent(Event, "KeResetEvent")) {
        return 0;
    }
    if (M().Irql > DISPATCH_LEVEL) {
        Fault("KeResetEvent above DISPATCH_LEVEL");
        return 0;
    }
    LONG previous = km::LoadState(Event);
    km::StoreState(Event, 0);
    return previous;
}

LONG KeReadStateEvent(PRKEVENT Event) {
    // Without the machine's lock: the state is one word, stored atomically by every writer.
    if (!km::CheckEvent(Event, "KeReadStateEvent")) {
        return 0;
    }
    km::NoteEventUse(Event);
    return km::LoadState(Event);
}

PKEVENT IoCreateNotificationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle) {
    return km::OpenKernelEvent(EventName, EventHandle, NotificationEvent, "IoCreateNotificationEvent");
}

PKEVENT IoCreateSynchronizationEvent(PUNICODE_STRING EventName, PHANDLE EventHandle) {
    return km::OpenKernelEvent(EventName, EventHandle, SynchronizationEvent, "IoCreateSynchronizationEvent");
}

NTSTATUS ZwClose(HANDLE Handle) {
    km::Machine& m = M();
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("ZwClose above PASSIVE_LEVEL");
        return STATUS_UNSUCCESSFUL;
    }
    auto it = m.KernelHandles.find(reinterpret_cast<std::uintptr_t>(Handle));
    if (it == m.KernelHandles.end()) {
        Fault("ZwClose on a handle that is not open");
        return STATUS_INVALID_HANDLE;
    }
    km::NamedEvent* object = it->second;
    km::CheckEventRelease(object);
    m.KernelHandles.erase(it);
    --object->KernelHandles;
    km::ReleaseIfUnreferenced(object);
    return STATUS_SUCCESS;
}

// ---- Mutexes -------------------------------------------------------------------------------------

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG Level) {
    if (Mutex == nullptr) {
        Fault("KeInitializeMutex on a null mutex");
        return;
    }
    Mutex->HostMagic = km::kMutexMagic;
    Mutex->Level = Level;
    Mutex->Recursion = 0;
    M().MutexOwners.erase(Mutex);
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait) {
    (void)Wait;
    km::Machine& m = M();
    if (Mutex == nullptr || Mutex->HostMagic != km::kMutexMagic) {
        Fault("KeReleaseMutex on a mutex that was never initialised");
        return 0;
    }
    if (Mutex->Recursion <= 0) {
        Fault("KeReleaseMutex on a mutex that is not held");
        return 0;
    }
    if (m.MutexOwners[Mutex] != m.Thread) {
        Fault("KeReleaseMutex by a thread that does not own the mutex");
        return 0;
    }
    LONG previous = 1 - Mutex->Recursion; // the mutex's signal state before the release
    if (--Mutex->Recursion == 0) {
        m.MutexOwners.erase(Mutex);
    }
    return previous;
}

// ---- Timers --------------------------------------------------------------------------------------

VOID KeInitializeTimer(PKTIMER Timer) {
    km::Machine& m = M();
    if (Timer == nullptr) {
        Fault("KeInitializeTimer on a null timer");
        return;
    }
    if (m.SetTimers.contains(Timer)) {
        Fault("KeInitializeTimer on a timer that is set");
        vclock::Cancel(Timer->HostEvent);
        m.SetTimers.erase(Timer);
    }
    Timer->HostMagic = km::kTimerMagic;
    Timer->HostSet = FALSE;
    Timer->HostNext = nullptr;
    Timer->HostPrev = nullptr;
    Timer->HostEvent = 0;
    Timer->HostDueTime = 0;
    Timer->HostDpc = nullptr;
    Timer->HostSignaled = FALSE;
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) {
    km::Machine& m = M();
    if (Timer == nullptr || Timer->HostMagic != km::kTimerMagic) {
        Fault("KeSetTimer on a timer that was never initialised");
        return FALSE;
    }
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("KeSetTimer above DISPATCH_LEVEL");
        return FALSE;
    }
    if (Dpc != nullptr && Dpc->HostMagic != km::kDpcMagic) {
        Fault("KeSetTimer with a DPC that was never initialised");
        return FALSE;
    }
    BOOLEAN wasSet = FALSE;
    if (km::TimerSet(Timer)) {
        vclock::Cancel(Timer->HostEvent);
        m.SetTimers.erase(Timer);
        wasSet = TRUE;
    }
    vclock::Time when = km::DueToClock(DueTime.QuadPart);
    Timer->HostDueTime = when;
    Timer->HostDpc = Dpc;
    Timer->HostSignaled = FALSE;
    // The callback holds only the timer's address, within std::function's own storage: setting a
    // timer allocates nothing once the clock's pool has grown.
    Timer->HostEvent = vclock::At(
        when, [Timer] { km::TimerExpired(Timer); }, "kernel timer");
    m.SetTimers.insert(Timer);
    return wasSet;
}

BOOLEAN KeCancelTimer(PKTIMER Timer) {
    km::Machine& m = M();
    if (Timer == nullptr || Timer->HostMagic != km::kTimerMagic) {
        Fault("KeCancelTimer on a timer that was never initialised");
        return FALSE;
    }
    if (!km::TimerSet(Timer)) {
        return FALSE;
    }
    vclock::Cancel(Timer->HostEvent);
    m.SetTimers.erase(Timer);
    Timer->HostEvent = 0;
    return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer) {
    if (Timer == nullptr || Timer->HostMagic != km::kTimerMagic) {
        Fault("KeReadStateTimer on a timer that was never initialised");
        return FALSE;
    }
    return Timer->HostSignaled;
}

// ---- Waits ---------------------------------------------------------------------------------------

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                               BOOLEAN Alertable, PLARGE_INTEGER Timeout) {
    (void)WaitReason;
    (void)WaitMode;
    (void)Alertable;
    km::Machine& m = M();
    if (Object == nullptr) {
        Fault("KeWaitForSingleObject on a null object");
        return STATUS_UNSUCCESSFUL;
    }
    ULONG magic = *static_cast<ULONG*>(Object);
    if (magic == km::kDeadEventMagic) {
        Fault("KeWaitForSingleObject on a named event after its last handle was closed");
        return STATUS_UNSUCCESSFUL;
    }
    if (magic != km::kEventMagic && magic != km::kMutexMagic && magic != km::kTimerMagic) {
        Fault("KeWaitForSingleObject on an object that is no initialised event, mutex or timer");
        return STATUS_UNSUCCESSFUL;
    }
    bool poll = Timeout != nullptr && Timeout->QuadPart == 0;
    if (m.Irql > DISPATCH_LEVEL || (m.Irql == DISPATCH_LEVEL && !poll)) {
        Fault("KeWaitForSingleObject with a non-zero timeout at IRQL " + std::to_string(m.Irql) +
              " (waits are allowed below DISPATCH_LEVEL only)");
        return STATUS_UNSUCCESSFUL;
    }
    if (km::TryAcquire(Object)) {
        return STATUS_SUCCESS;
    }
    if (poll) {
        return STATUS_TIMEOUT;
    }
    vclock::Time deadline =
        Timeout == nullptr ? vclock::Now() + km::kInfiniteWaitBound : km::DueToClock(Timeout->QuadPart);
    if (km::InKernelThread()) {
        // A thread of its own gives the processor back until the object is signalled.
        if (km::WaitInKernelThread([Object] { return km::TryAcquire(Object); }, deadline)) {
            return STATUS_SUCCESS;
        }
        if (Timeout == nullptr) {
            Fault("KeWaitForSingleObject without a timeout was not satisfied within 60 s of virtual time");
            return STATUS_UNSUCCESSFUL;
        }
        return STATUS_TIMEOUT;
    }
    if (magic == km::kMutexMagic && !km::KernelThreadAlive(m.MutexOwners[static_cast<PKMUTEX>(Object)])) {
        // The owner is a thread suspended below us on this one stack: it cannot release the mutex
        // before we return.
        if (Timeout == nullptr) {
            Fault("KeWaitForSingleObject on a mutex owned by another thread that cannot run: deadlock");
            return STATUS_UNSUCCESSFUL;
        }
        km::RunUntilSatisfied([] { return false; }, km::DueToClock(Timeout->QuadPart));
        return STATUS_TIMEOUT;
    }
    bool satisfied = km::RunUntilSatisfied([Object] { return km::TryAcquire(Object); }, deadline);
    if (satisfied) {
        return STATUS_SUCCESS;
    }
    if (Timeout == nullptr) {
        Fault("KeWaitForSingleObject without a timeout was not satisfied within 60 s of virtual time");
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval) {
    (void)WaitMode;
    (void)Alertable;
    km::Machine& m = M();
    if (m.Irql >= DISPATCH_LEVEL) {
        Fault("KeDelayExecutionThread at IRQL " + std::to_string(m.Irql) +
              " (allowed below DISPATCH_LEVEL only)");
        return STATUS_UNSUCCESSFUL;
    }
    if (Interval == nullptr) {
        Fault("KeDelayExecutionThread without an interval");
        return STATUS_INVALID_PARAMETER;
    }
    // The wait ends on a clock interrupt: its length is rounded up to whole ticks.
    const vclock::Time now = vclock::Now();
    const vclock::Time due = km::DueToClock(Interval->QuadPart);
    vclock::Time until = due;
    if (due > now && due != UINT64_MAX) {
        const vclock::Time tick = m.ClockTick;
        const vclock::Time ticks = (due - now + tick - 1) / tick;
        until = ticks > (UINT64_MAX - now) / tick ? UINT64_MAX : now + ticks * tick;
    }
    if (km::InKernelThread()) {
        km::WaitInKernelThread(nullptr, until);
        return STATUS_SUCCESS;
    }
    km::RunUntilSatisfied([] { return false; }, until);
    return STATUS_SUCCESS;
}

// ---- Spin locks ----------------------------------------------------------------------------------

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) {
    if (SpinLock == nullptr) {
        Fault("KeInitializeSpinLock on a null lock");
        return;
    }
    *SpinLock = 0;
}

// The spin lock calls run around every report: their checks are compares, and the faults are out
// of the common path (no stack frame for it).
namespace {

[[gnu::cold, gnu::noinline]] void AcquireSpinLockSlow(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    km::Machine& m = M();
    if (SpinLock == nullptr || OldIrql == nullptr) {
        Fault("KeAcquireSpinLock with a null lock or result");
        return;
    }
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("KeAcquireSpinLock at IRQL " + std::to_string(m.Irql) + " (allowed up to DISPATCH_LEVEL)");
        *OldIrql = m.Irql;
        return;
    }
    if (*SpinLock != 0) {
        // Only the holder could release it, and it cannot run while this processor spins.
        Fault("KeAcquireSpinLock on a spin lock that is already held: deadlock");
    }
    *OldIrql = m.Irql;
    m.Irql = DISPATCH_LEVEL;
    *SpinLock = 1;
}

[[gnu::cold, gnu::noinline]] void ReleaseSpinLockSlow(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    if (SpinLock == nullptr || *SpinLock == 0) {
        Fault("KeReleaseSpinLock on a spin lock that is not held");
        return;
    }
    if (M().Irql != DISPATCH_LEVEL) {
        Fault("KeReleaseSpinLock at IRQL " + std::to_string(M().Irql) + " instead of DISPATCH_LEVEL");
    }
    *SpinLock = 0;
    KeLowerIrql(NewIrql);
}

} // namespace

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    km::Machine& m = M();
    if (SpinLock == nullptr || OldIrql == nullptr || m.Irql > DISPATCH_LEVEL || *SpinLock != 0) {
        AcquireSpinLockSlow(SpinLock, OldIrql);
        return;
    }
    *OldIrql = m.Irql;
    m.Irql = DISPATCH_LEVEL;
    *SpinLock = 1;
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    if (SpinLock == nullptr || *SpinLock == 0 || M().Irql != DISPATCH_LEVEL) {
        ReleaseSpinLockSlow(SpinLock, NewIrql);
        return;
    }
    *SpinLock = 0;
    KeLowerIrql(NewIrql);
}

VOID KeStallExecutionProcessor(ULONG MicroSeconds) {
    km::Machine& m = M();
    // A busy-wait keeps the processor: hardware events and interrupts happen meanwhile, DPCs only
    // when the level allows, work items not at all.
    ++m.StallDepth;
    vclock::RunUntil(vclock::Now() + static_cast<vclock::Time>(MicroSeconds) * vclock::kMicrosecond);
    --m.StallDepth;
}

ULONGLONG KeQueryInterruptTime(VOID) {
    return static_cast<ULONGLONG>(vclock::Now() / 100);
}

VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
    if (CurrentTime == nullptr) {
        Fault("KeQuerySystemTime with a null result");
        return;
    }
    CurrentTime->QuadPart = km::SystemTimeNow();
}

// The same for code already at DISPATCH_LEVEL (the service callback takes one per report): the
// checks are compares, the faults out of line.
namespace {

[[gnu::cold, gnu::noinline]] void AcquireAtDpcLevelSlow(PKSPIN_LOCK SpinLock) {
    if (SpinLock == nullptr) {
        Fault("KeAcquireSpinLockAtDpcLevel with a null lock");
        return;
    }
    if (M().Irql != DISPATCH_LEVEL) {
        Fault("KeAcquireSpinLockAtDpcLevel at IRQL " + std::to_string(M().Irql) +
              " instead of DISPATCH_LEVEL");
        return;
    }
    if (*SpinLock != 0) {
        Fault("KeAcquireSpinLockAtDpcLevel on a spin lock that is already held: deadlock");
    }
    *SpinLock = 1;
}

[[gnu::cold, gnu::noinline]] void ReleaseFromDpcLevelSlow(PKSPIN_LOCK SpinLock) {
    if (SpinLock == nullptr || *SpinLock == 0) {
        Fault("KeReleaseSpinLockFromDpcLevel on a spin lock that is not held");
        return;
    }
    if (M().Irql != DISPATCH_LEVEL) {
        Fault("KeReleaseSpinLockFromDpcLevel at IRQL " + std::to_string(M().Irql) +
              " instead of DISPATCH_LEVEL");
    }
    *SpinLock = 0;
}

} // namespace

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
    if (SpinLock == nullptr || M().Irql != DISPATCH_LEVEL || *SpinLock != 0) {
        AcquireAtDpcLevelSlow(SpinLock);
        return;
    }
    *SpinLock = 1;
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
    if (SpinLock == nullptr || *SpinLock == 0 || M().Irql != DISPATCH_LEVEL) {
        ReleaseFromDpcLevelSlow(SpinLock);
        return;
    }
    *SpinLock = 0;
}
