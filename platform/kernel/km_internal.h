// Private state of the kernel stand-in, shared by its km_*.cpp files. Nothing outside
// platform/kernel includes this header.
//
// The machine is one processor: one call stack carries every context, except the further passive
// threads of km_threads.cpp, which have stacks of their own. A DPC, an interrupt service
// routine or a work item runs nested inside whatever was running when it became due, and the
// bookkeeping here (IRQL, the floor of the current context, the "thread" that owns a mutex) is what
// tells those contexts apart.
#pragma once

#include "platform/kernel/km_sim.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

// Objects whose layout the driver never sees.
struct _IO_WORKITEM {
    ULONG HostMagic;
    PDEVICE_OBJECT Device;
    PIO_WORKITEM_ROUTINE Routine;
    PVOID Context;
    bool Queued;
    _IO_WORKITEM* Next; // the next item in the work queue while queued
};

struct _KINTERRUPT {
    ULONG HostMagic;
    km::InterruptServiceRoutine Isr;
    KIRQL Irql;
    bool Pending;
    bool Connected;
};

namespace km {

constexpr ULONG kDpcMagic = 0x4350444B;       // "KDPC"
constexpr ULONG kEventMagic = 0x5456454B;     // "KEVT"
constexpr ULONG kDeadEventMagic = 0x44564545; // an event whose last handle was closed
constexpr ULONG kMutexMagic = 0x5854554D;     // "MUTX"
constexpr ULONG kTimerMagic = 0x524D544B;     // "KTMR"
constexpr ULONG kWorkItemMagic = 0x4B524F57;  // "WORK"
constexpr ULONG kInterruptMagic = 0x5152494B; // "KIRQ"

// Bound on a wait without a timeout: past this much virtual time the wait is a fault, not a hang.
constexpr vclock::Time kInfiniteWaitBound = 60 * vclock::kSecond;
// System time (100 ns units since 1601) at the simulated power-on: 2024-01-01 00:00 UTC.
constexpr LONGLONG kSystemTimeAtPowerOn = 133485408000000000LL;

// The processor's DPC queue, linked through the DPC objects themselves as the kernel's is: queueing
// and running a DPC allocate nothing. A DPC is in the queue exactly while its HostQueued is set.
class DpcQueue {
public:
    bool empty() const { return head_ == nullptr; }
    PKDPC front() const { return head_; }
    void push_back(PKDPC dpc) {
        dpc->HostNext = nullptr;
        if (tail_ == nullptr) {
            head_ = dpc;
        } else {
            tail_->HostNext = dpc;
        }
        tail_ = dpc;
    }
    void pop_front() {
        PKDPC first = head_;
        head_ = first->HostNext;
        if (head_ == nullptr) {
            tail_ = nullptr;
        }
        first->HostNext = nullptr;
    }
    // Looks the pointer up by walking the queue, so that any pointer (even to memory that was never
    // a DPC) may be asked about.
    bool contains(const KDPC* dpc) const {
        for (PKDPC d = head_; d != nullptr; d = d->HostNext) {
            if (d == dpc) {
                return true;
            }
        }
        return false;
    }
    // Unlinks every queued DPC for which drop(dpc) holds; returns how many.
    template <typename Predicate>
    int remove_if(Predicate drop) {
        int removed = 0;
        PKDPC previous = nullptr;
        for (PKDPC d = head_; d != nullptr;) {
            PKDPC next = d->HostNext;
            if (drop(d)) {
                (previous == nullptr ? head_ : previous->HostNext) = next;
                if (tail_ == d) {
                    tail_ = previous;
                }
                d->HostNext = nullptr;
                ++removed;
            } else {
                previous = d;
            }
            d = next;
        }
        return removed;
    }
    bool erase(const KDPC* dpc) {
        return remove_if([dpc](PKDPC d) { return d == dpc; }) != 0;
    }
    // Forgets the queue without touching the DPCs (their memory may be gone).
    void clear() { head_ = tail_ = nullptr; }

private:
    PKDPC head_ = nullptr;
    PKDPC tail_ = nullptr;
};

// The worker thread's queue, linked through the work items: queueing one allocates nothing.
class WorkItemQueue {
public:
    bool empty() const { return head_ == nullptr; }
    PIO_WORKITEM front() const { return head_; }
    void push_back(PIO_WORKITEM item) {
        item->Next = nullptr;
        (tail_ == nullptr ? head_ : tail_->Next) = item;
        tail_ = item;
    }
    void pop_front() {
        PIO_WORKITEM first = head_;
        head_ = first->Next;
        if (head_ == nullptr) {
            tail_ = nullptr;
        }
        first->Next = nullptr;
    }
    void clear() { head_ = tail_ = nullptr; }

private:
    PIO_WORKITEM head_ = nullptr;
    PIO_WORKITEM tail_ = nullptr;
};

// The set timers, linked through the timer objects: setting, cancelling and expiring a timer
// allocate nothing. A timer is in the list exactly while its HostSet is TRUE.
class TimerList {
public:
    // True when `timer` is in the list; any pointer may be asked about (the list is walked unless
    // the timer's own fields say it is not set, which an object that is no timer cannot be relied
    // on to say, hence the walk).
    bool contains(const KTIMER* timer) const {
        for (PKTIMER t = head_; t != nullptr; t = t->HostNext) {
            if (t == timer) {
                return true;
            }
        }
        return false;
    }
    // For a timer whose magic was checked: its own flag is trustworthy.
    static bool IsSet(const KTIMER* timer) { return timer->HostSet != FALSE; }
    void insert(PKTIMER timer) {
        timer->HostSet = TRUE;
        timer->HostPrev = nullptr;
        timer->HostNext = head_;
        if (head_ != nullptr) {
            head_->HostPrev = timer;
        }
        head_ = timer;
    }
    void erase(PKTIMER timer) {
        if (timer->HostPrev != nullptr) {
            timer->HostPrev->HostNext = timer->HostNext;
        } else {
            head_ = timer->HostNext;
        }
        if (timer->HostNext != nullptr) {
            timer->HostNext->HostPrev = timer->HostPrev;
        }
        timer->HostNext = nullptr;
        timer->HostPrev = nullptr;
        timer->HostSet = FALSE;
    }
    PKTIMER first() const { return head_; }
    void clear() { head_ = nullptr; }

private:
    PKTIMER head_ = nullptr;
};

struct DeviceHost {
    std::unique_ptr<DEVICE_OBJECT> Object;
    std::wstring Name; // "" for an unnamed device
    std::unique_ptr<std::max_align_t[]> Extension;
    std::size_t ExtensionSize = 0;
    PDEVICE_OBJECT AttachedTo = nullptr; // the device directly below, or null
    bool Deleted = false;                // IoDeleteDevice ran; memory kept while referenced
    int QueuedWorkItems = 0;
    // User handles opened on this device. A deleted device stays allocated while any is open, and
    // requests on those handles still reach its driver, as the I/O manager sends them.
    int OpenFiles = 0;
};

struct IrpHost {
    std::unique_ptr<IRP> Object;
    std::vector<unsigned char> SystemBuffer; // METHOD_BUFFERED requests of the user channel
    bool IoManagerOwned = false; // built by BuildIrp or a user request: completion ends with the I/O manager
    bool Completing = false;     // inside IoCompleteRequest's walk
    bool Done = false;           // walked past its top location
    int Completions = 0;         // full completion walks
};

struct DriverHost {
    std::unique_ptr<DRIVER_OBJECT> Object;
    std::wstring Name;
    std::wstring RegistryPath;
    // UnloadDriver came while a deleted device of the driver was still referenced (a user handle
    // open on it): the object stays until the last such device goes.
    bool UnloadPending = false;
};

struct NamedEvent {
    KEVENT Event;
    std::wstring Key; // normalised name; "" for an anonymous user event
    int KernelHandles = 0;
    int UserHandles = 0;
    // Machine::DpcFlushEpoch when a DPC last used the event (0: never).
    std::uint64_t DpcUseEpoch = 0;
};

struct UserFile {
    std::unique_ptr<FILE_OBJECT> File;
    PDEVICE_OBJECT Device; // the named device the path resolved to
};

struct Machine {
    Machine();
    std::recursive_mutex Lock;

    // faults
    std::vector<std::string> Faults;
    std::function<void(const std::string&)> FaultHandler;

    // processor
    KIRQL Irql = PASSIVE_LEVEL;
    KIRQL Floor = PASSIVE_LEVEL; // the current context may not lower below this
    int DpcDepth = 0;
    int IsrDepth = 0;
    int StallDepth = 0;
    bool DrainingDpcs = false;
    bool WorkItemRunning = false;
    std::uint64_t Thread = 1; // the passive "thread" running now (1: the machine's own thread)
    std::uint64_t NextThread = 2;
    bool KernelThreadsExist = false; // StartThread ran since the last reset (km_threads.cpp)

    DpcQueue Dpcs;
    // DPCs the second processor took from an expired timer, each with the clock event that runs it.
    struct RemoteDpc {
        PKDPC Dpc;
        PVOID Argument1;
        PVOID Argument2;
        std::uint64_t Event;
    };
    std::vector<RemoteDpc> RemoteDpcs;
    vclock::Time TimerDpcLatency = 0;
    vclock::Time ClockTick = kDefaultClockTick;
    WorkItemQueue WorkQueue;
    std::set<PIO_WORKITEM> WorkItems;
    TimerList SetTimers;
    int HeldInterrupts = 0; // connected interrupt objects with Pending set
    std::map<PKMUTEX, std::uint64_t> MutexOwners;
    std::vector<std::unique_ptr<_KINTERRUPT>> Interrupts;

    // I/O
    std::map<PDEVICE_OBJECT, std::unique_ptr<DeviceHost>> Devices; // includes delete-pending ones
    std::map<PDRIVER_OBJECT, std::unique_ptr<DriverHost>> Drivers;
    std::map<PIRP, std::unique_ptr<IrpHost>> Irps;
    std::map<std::wstring, std::wstring> SymbolicLinks; // folded link name -> target name
    std::map<std::uintptr_t, std::unique_ptr<UserFile>> UserFiles;
    std::uintptr_t NextUserFile = 0x100;

    // named objects
    std::map<std::wstring, NamedEvent*> EventNames;
    std::set<std::wstring> FailingEventNames;              // kernel opens of these keys fail (tests)
    std::vector<std::unique_ptr<NamedEvent>> EventObjects; // live and closed (closed ones are kept, dead)
    std::map<std::uintptr_t, NamedEvent*> KernelHandles;
    std::map<std::uintptr_t, NamedEvent*> UserHandles;
    std::uintptr_t NextKernelHandle = 0x80000004;
    std::uintptr_t NextUserHandle = 0x1000;
    EventSetObserver EventSetObserverFn;
    std::function<void()> NamedEventChangeHookFn; // user-mode waits to re-examine; kept across resets

    // hardware
    PortRead PortReadFn;
    PortWrite PortWriteFn;

    std::uint64_t Allocations = 0;

    // The device DeviceExists found alive last: asking again (the class and port driver models ask
    // on every report) costs a compare. Cleared whenever a device is deleted or freed.
    std::atomic<PDEVICE_OBJECT> LastLiveDevice{nullptr};

    // Strictness beyond the single calls (km_strict.cpp).
    std::uint64_t DpcFlushEpoch = 1; // moves on with every KeFlushQueuedDpcs
    enum class PortHold { Never, Claimed, Released } Ports = PortHold::Never;
};

struct MachineStorage {
    alignas(Machine) unsigned char bytes[sizeof(Machine)];
};

// The machine lives at a fixed address, built before any other static object of the program
// (km_machine.cpp): M() is that address, and a field of the machine is one access.
extern MachineStorage gMachineStorage;
inline Machine& M() {
    return *std::launder(reinterpret_cast<Machine*>(gMachineStorage.bytes));
}
// The same through a call, for functions that switch stacks.
Machine& MachineOutOfLine();
using Guard = std::lock_guard<std::recursive_mutex>;

// Runs queued DPCs when the processor is below DISPATCH_LEVEL.
[[gnu::noinline]] void RunDpcsSlow();
inline void RunDpcs() {
    const Machine& m = M();
    if (!m.Dpcs.empty() && m.Irql < DISPATCH_LEVEL && !m.DrainingDpcs) {
        RunDpcsSlow();
    }
}
// Delivers held interrupts above the current IRQL, then runs DPCs when below DISPATCH_LEVEL.
void OnIrqlDropped();
// DPCs, then work items when a passive thread may yield to them. Called after every clock event;
// with nothing queued and no further passive threads, a few loads.
[[gnu::noinline]] void RunReadySlow();
inline void RunReady() {
    const Machine& m = M();
    if (!m.Dpcs.empty() || !m.WorkQueue.empty() || m.KernelThreadsExist) {
        RunReadySlow();
    }
}
// Runs one DPC routine at DISPATCH_LEVEL on the current stack, restoring the interrupted level.
void CallDpcRoutine(PKDPC dpc, PVOID argument1, PVOID argument2);
// Hands an expired timer's DPC to the second processor (see SetTimerDpcLatency).
void QueueRemoteDpc(PKDPC dpc, PVOID argument1, PVOID argument2);
// True when a queued work item may run now: PASSIVE_LEVEL, outside DPCs, ISRs and busy-waits, and
// no other work item running (the stand-in has one worker thread).
bool WorkItemsMayRun();

// Further passive threads (km_threads.cpp). InKernelThread: the code running now is on a thread's
// own stack. WaitInKernelThread gives the processor back until `ready` holds (it then took what it
// waits for) or the clock passes `deadline`; true when `ready` held. RunReadyThreads resumes the
// threads whose waits are over, when a passive thread may be scheduled.
bool InKernelThread();
bool KernelThreadAlive(std::uint64_t threadId);
bool WaitInKernelThread(const std::function<bool()>& ready, vclock::Time deadline);
void RunReadyThreads();
void ResetThreads();

// Runs the machine until `satisfied` holds or the clock passes `deadline`; true when satisfied.
bool RunUntilSatisfied(const std::function<bool()>& satisfied, vclock::Time deadline);

// True when a kernel timer (its magic checked) is set.
bool TimerSet(const KTIMER* timer);

// Case-folded namespace key for device and link names (the object manager compares them without
// regard to case).
std::wstring FoldName(const std::wstring& name);
std::wstring ToWide(const UNICODE_STRING* s);
std::string Narrow(const std::wstring& s);

// Checks of km_strict.cpp, each called from one place. A DPC routine may run at most kDpcRunLimit
// of virtual time; a named event a DPC used may be released only after the next KeFlushQueuedDpcs;
// port I/O is refused once the port driver has released the controller.
constexpr vclock::Time kDpcRunLimit = vclock::kMillisecond;
[[gnu::cold, gnu::noinline]] void DpcRanTooLong(PKDPC dpc, vclock::Time ran);
inline void CheckDpcRunTime(PKDPC dpc, vclock::Time started) {
    const vclock::Time ran = vclock::Now() - started;
    if (ran > kDpcRunLimit) {
        DpcRanTooLong(dpc, ran);
    }
}
inline void NoteEventUse(PRKEVENT event) {
    const Machine& m = M();
    if (m.DpcDepth > 0 && event != nullptr && event->HostNamed != nullptr) {
        static_cast<NamedEvent*>(event->HostNamed)->DpcUseEpoch = m.DpcFlushEpoch;
    }
}
void NoteDpcsFlushed();
void CheckEventRelease(const NamedEvent* object);
bool PortAccessAllowed(USHORT port, bool write);
// Frees a driver object whose unload waited for its last device, once that device is gone.
void FinishPendingUnload(PDRIVER_OBJECT driver);

// Parts of ResetMachine owned by the individual files.
void ResetIo();
void ResetObjects();
void FreeDeviceIfUnreferenced(PDEVICE_OBJECT device);
// Drops queued DPCs and set timers that live inside [begin, end) (memory about to be freed),
// reporting each as a fault; returns how many there were.
int DropTimersAndDpcsIn(const void* begin, const void* end, const std::string& owner);

} // namespace km
