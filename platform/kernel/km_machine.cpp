// The processor of the kernel stand-in: IRQL, DPCs, work items, interrupts, port I/O, faults and
// the loop that runs the machine on the virtual clock.
//
// Every context runs on the caller's stack. A DPC runs as soon as the processor is below
// DISPATCH_LEVEL; an interrupt raised while the processor is at or above its level is held and
// delivered when the level drops; work items run on one simulated worker thread, at PASSIVE_LEVEL,
// when the processor would otherwise idle or a passive thread blocks in a wait.
#include "platform/kernel/km_internal.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

namespace km {

// Raw bytes that MachineBuilder builds the Machine into with placement new; nothing here ever runs
// the Machine's destructor.
MachineStorage gMachineStorage;

Machine::Machine() {
    // After every clock event, RunReady runs, so DPCs, ready threads and work items that an
    // event's callback queued run before the clock moves on; ResetMachine installs the same hook
    // again after resetting the clock.
    vclock::SetAfterEventHook([] { RunReady(); });
}

namespace {

// Builds the machine in its storage before the program's other static objects (whose constructors
// may already use the stand-in). It is never destroyed: code that runs at exit may still use it.
struct MachineBuilder {
    // Placement new into the storage, so the machine exists before any default-priority static
    // constructor asks for it.
    MachineBuilder() { new (gMachineStorage.bytes) Machine(); }
};
// Priority 101 is the earliest that GCC and Clang allow for user code, and lower numbers run
// first, so this runs ahead of the program's default-priority statics.
__attribute__((init_priority(101))) MachineBuilder gMachineBuilder;

} // namespace

// A non-inline function that returns the same machine as M().
Machine& MachineOutOfLine() {
    return M();
}

// ---- Faults --------------------------------------------------------------------------------------

void Fault(const std::string& message) {
    // The guard stays held for the whole call, including the handler's run, so the record, the
    // message on stderr and the handler happen as one step.
    Machine& m = M();
    Guard g(m.Lock);
    m.Faults.push_back(message);
    std::fprintf(stderr, "kernel fault: %s\n", message.c_str());
    if (m.FaultHandler) {
        // The handler may itself run code that faults; copy it so replacing it meanwhile is safe.
        auto handler = m.FaultHandler;
        handler(message);
    }
}

// Returns the live vector without the lock: later faults append to it and ClearFaults empties it.
const std::vector<std::string>& Faults() {
    return M().Faults;
}
void ClearFaults() {
    M().Faults.clear();
}
void SetFaultHandler(std::function<void(const std::string&)> handler) {
    Guard g(M().Lock);
    M().FaultHandler = std::move(handler);
}

// ---- Helpers -------------------------------------------------------------------------------------

std::wstring FoldName(const std::wstring& name) {
    // Upper-cases one character at a time with towupper under the current C locale; for example
    // L"com1" becomes L"COM1", and characters towupper leaves alone stay as they are.
    std::wstring folded = name;
    for (auto& c : folded) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return folded;
}

std::wstring ToWide(const UNICODE_STRING* s) {
    if (s == nullptr || s->Buffer == nullptr) {
        return std::wstring();
    }
    // Length counts bytes, not characters: a Length of 6 gives 3 WCHARs. No terminator is needed
    // or read.
    return std::wstring(s->Buffer, s->Length / sizeof(WCHAR));
}

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        // Only printable ASCII 0x20 to 0x7E passes; tabs, newlines and anything non-ASCII become
        // '?', so L"a\tb" gives "a?b" and the result is always as long as the input.
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

// ---- DPCs and work items -------------------------------------------------------------------------

namespace {

[[gnu::cold, gnu::noinline]] void DpcReturnedAt(KIRQL irql) {
    Fault("a DPC routine returned at IRQL " + std::to_string(irql) + " instead of DISPATCH_LEVEL");
}

} // namespace

// Both the level and the floor go to DISPATCH_LEVEL, so a routine that calls KeLowerIrql below it
// is faulted and clamped by LowerIrqlSlow; DpcDepth keeps work items from running inside it
// (WorkItemsMayRun).
void CallDpcRoutine(PKDPC dpc, PVOID argument1, PVOID argument2) {
    Machine& m = M();
    KIRQL interrupted = m.Irql;
    KIRQL floor = m.Floor;
    m.Irql = DISPATCH_LEVEL;
    m.Floor = DISPATCH_LEVEL;
    ++m.DpcDepth;
    // Taken before the call so CheckDpcRunTime sees the virtual time the routine spent.
    const vclock::Time started = vclock::Now();
    dpc->DeferredRoutine(dpc, dpc->DeferredContext, argument1, argument2);
    CheckDpcRunTime(dpc, started);
    --m.DpcDepth;
    // The caller's level and floor are restored whatever the routine left behind, so a wrong
    // return level is reported without leaving the processor raised.
    if (m.Irql != DISPATCH_LEVEL) {
        DpcReturnedAt(m.Irql);
    }
    m.Floor = floor;
    m.Irql = interrupted;
}

void RunDpcsSlow() {
    Machine& m = M();
    // DrainingDpcs keeps a nested call from starting a second drain of the same queue while one is
    // in progress.
    if (m.Dpcs.empty() || m.Irql >= DISPATCH_LEVEL || m.DrainingDpcs) {
        return;
    }
    m.DrainingDpcs = true;
    // The level is checked again before each DPC, and the queue runs in FIFO order.
    while (!m.Dpcs.empty() && m.Irql < DISPATCH_LEVEL) {
        PKDPC dpc = m.Dpcs.front();
        m.Dpcs.pop_front();
        // Cleared before the routine runs, so the routine can queue its own DPC again; that DPC
        // goes to the back and runs in this same drain.
        dpc->HostQueued = FALSE;
        CallDpcRoutine(dpc, dpc->SystemArgument1, dpc->SystemArgument2);
    }
    m.DrainingDpcs = false;
}

namespace {

// Runs the remote DPC whose clock event is `event` (if it is still waiting) and forgets it.
void RunRemoteDpc(std::uint64_t event) {
    Machine& m = M();
    for (auto it = m.RemoteDpcs.begin(); it != m.RemoteDpcs.end(); ++it) {
        if (it->Event == event) {
            // Copied before erase, because erasing invalidates the iterator; when
            // KeFlushQueuedDpcs has already taken the entry, the loop finds nothing and the event
            // does nothing.
            const Machine::RemoteDpc entry = *it;
            m.RemoteDpcs.erase(it);
            // The other processor: whatever this one runs at, the routine runs at DISPATCH_LEVEL.
            CallDpcRoutine(entry.Dpc, entry.Argument1, entry.Argument2);
            return;
        }
    }
}

} // namespace

void QueueRemoteDpc(PKDPC dpc, PVOID argument1, PVOID argument2) {
    Machine& m = M();
    // The id is only known once the event exists; the event looks itself up by a shared slot.
    auto slot = std::make_shared<std::uint64_t>(0);
    // The callback reads the slot only when it fires, by which time it holds this event's id;
    // TimerDpcLatency is 0 after ResetMachine.
    const std::uint64_t event = vclock::After(
        m.TimerDpcLatency, [slot] { RunRemoteDpc(*slot); }, "timer DPC on the second processor");
    *slot = event;
    // The entry keeps the event id so RunRemoteDpc can find it and KeFlushQueuedDpcs can cancel
    // it.
    m.RemoteDpcs.push_back(Machine::RemoteDpc{dpc, argument1, argument2, event});
}

void SetTimerDpcLatency(vclock::Time latency) {
    Guard g(M().Lock);
    M().TimerDpcLatency = latency;
}

int TimerDpcsInFlight() {
    Guard g(M().Lock);
    // Counts the remote DPCs whose events have not run yet; an entry leaves when RunRemoteDpc or
    // KeFlushQueuedDpcs takes it.
    return static_cast<int>(M().RemoteDpcs.size());
}

void SetClockTick(vclock::Time tick) {
    Guard g(M().Lock);
    // A zero tick is stored as 1, so SetClockTick(0) leaves the tick at 1 and never zero.
    M().ClockTick = tick == 0 ? 1 : tick;
}

bool WorkItemsMayRun() {
    Machine& m = M();
    // Work items run only at PASSIVE_LEVEL, outside any DPC, interrupt or stall, not nested in
    // another work item (there is one worker), and not from a kernel thread.
    return m.Irql == PASSIVE_LEVEL && m.DpcDepth == 0 && m.IsrDepth == 0 && m.StallDepth == 0 &&
           !m.WorkItemRunning && !InKernelThread();
}

// Takes the front of the work queue and runs it on the worker thread, then releases the hold the
// queued item had on its device.
static void RunOneWorkItem() {
    Machine& m = M();
    PIO_WORKITEM item = m.WorkQueue.front();
    m.WorkQueue.pop_front();
    // Cleared before the routine runs, so the routine may free or queue its own item again without
    // a fault.
    item->Queued = false;
    // Device, routine and context are copied out first because the routine may free the item.
    PDEVICE_OBJECT device = item->Device;
    PIO_WORKITEM_ROUTINE routine = item->Routine;
    PVOID context = item->Context;

    std::uint64_t thread = m.Thread;
    // The worker gets a fresh thread id from NextThread for this run; the caller's id comes back
    // afterwards.
    m.Thread = m.NextThread++;
    m.WorkItemRunning = true;
    routine(device, context); // may free the work item
    m.WorkItemRunning = false;
    m.Thread = thread;
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("a work item routine returned at IRQL " + std::to_string(m.Irql) + " instead of PASSIVE_LEVEL");
        // A routine that leaves the level raised is faulted and the level forced back, so later
        // work items still see PASSIVE_LEVEL.
        m.Irql = PASSIVE_LEVEL;
    }
    // Looked up again after the call; when the device is no longer listed, the count is left
    // alone.
    auto it = m.Devices.find(device);
    if (it != m.Devices.end()) {
        --it->second->QueuedWorkItems;
        FreeDeviceIfUnreferenced(device);
    }
}

void RunReadySlow() {
    Machine& m = M();
    // DPCs and ready threads go first on every pass, so whatever a work item queues or wakes runs
    // before the next work item.
    for (;;) {
        RunDpcs();
        RunReadyThreads();
        if (m.WorkQueue.empty() || !WorkItemsMayRun()) {
            return;
        }
        RunOneWorkItem();
    }
}

void RunPending() {
    Guard g(M().Lock);
    RunReady();
}

// Reports only queued DPCs, queued work items and held interrupts on connected objects; remote
// DPCs, kernel threads and clock events are not looked at.
bool Idle() {
    Guard g(M().Lock);
    Machine& m = M();
    bool heldInterrupt = false;
    for (const auto& i : m.Interrupts) {
        heldInterrupt = heldInterrupt || (i->Connected && i->Pending);
    }
    return m.Dpcs.empty() && m.WorkQueue.empty() && !heldInterrupt;
}

namespace {

void RunUntilLocked(vclock::Time when) {
    const Machine& m = M();
    // Fast path: with nothing queued, no kernel threads and the earliest clock event after `when`,
    // the clock just advances.
    if (m.Dpcs.empty() && m.WorkQueue.empty() && !m.KernelThreadsExist &&
        vclock::detail::gHot.earliestDue > when) {
        // Nothing to run now and nothing due by then: the time passes.
        vclock::RunUntil(when);
        return;
    }
    // Work already queued runs at the current time before the clock moves; events on the way run
    // it again through the after-event hook, and the last call runs what the final event left.
    RunReady();
    vclock::RunUntil(when);
    RunReady();
}

} // namespace

void RunUntil(vclock::Time when) {
    Guard g(M().Lock);
    RunUntilLocked(when);
}

void RunFor(vclock::Time duration) {
    Guard g(M().Lock);
    // `duration` counts from the current virtual time, so RunFor(5) at time 20 runs until 25.
    RunUntilLocked(vclock::Now() + duration);
}

// Takes no lock. With the condition coming true after an event at 5 and a deadline of 10, RunNext
// runs that event and the next pass returns true at time 5; with the next event at 12, the clock
// goes to 10 and the result is a last check there.
bool RunUntilSatisfied(const std::function<bool()>& satisfied, vclock::Time deadline) {
    for (;;) {
        RunReady();
        if (satisfied()) {
            return true;
        }
        if (vclock::NextDue() > deadline) {
            vclock::RunUntil(deadline);
            RunReady();
            return satisfied();
        }
        vclock::RunNext();
    }
}

} // namespace km

using km::Fault;
using km::M;

// ---- IRQL ----------------------------------------------------------------------------------------

KIRQL KeGetCurrentIrql(void) {
    return M().Irql;
}

// KeRaiseIrql and KeLowerIrql run on every interrupt: their common case is a few loads and stores,
// and everything else (the faults) is out of its way, reached by a tail
// call, so the common case needs no stack frame.
namespace {

// Reached when the new level is below the current one or OldIrql is null. Raising to a lower level
// faults, reports the current level and changes nothing.
[[gnu::noinline, gnu::cold]] void RaiseIrqlSlow(KIRQL newIrql, PKIRQL oldIrql) {
    km::Machine& m = M();
    if (newIrql < m.Irql) {
        Fault("KeRaiseIrql to " + std::to_string(newIrql) + " below the current IRQL " +
              std::to_string(m.Irql));
        if (oldIrql != nullptr) {
            *oldIrql = m.Irql;
        }
        return;
    }
    if (oldIrql != nullptr) {
        *oldIrql = m.Irql;
    }
    m.Irql = newIrql;
}

// Lowering to a higher level faults and changes nothing. Lowering below the floor faults and stops
// at the floor: inside a DPC, KeLowerIrql(PASSIVE_LEVEL) leaves the processor at DISPATCH_LEVEL.
[[gnu::noinline, gnu::cold]] void LowerIrqlSlow(KIRQL newIrql) {
    km::Machine& m = M();
    if (newIrql > m.Irql) {
        Fault("KeLowerIrql to " + std::to_string(newIrql) + " above the current IRQL " +
              std::to_string(m.Irql));
        return;
    }
    if (newIrql < m.Floor) {
        Fault("KeLowerIrql to " + std::to_string(newIrql) + " below the level the current context runs at (" +
              std::to_string(m.Floor) + ")");
        newIrql = m.Floor;
    }
    m.Irql = newIrql;
    // The slow path always delivers held interrupts and runs DPCs.
    km::OnIrqlDropped();
}

} // namespace

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
    km::Machine* m = &M();
    // Raising to the same level takes the fast path. Raising never delivers anything, so there is
    // no OnIrqlDropped here.
    if (NewIrql < m->Irql || OldIrql == nullptr) {
        RaiseIrqlSlow(NewIrql, OldIrql);
        return;
    }
    *OldIrql = m->Irql;
    m->Irql = NewIrql;
}

VOID KeLowerIrql(KIRQL NewIrql) {
    km::Machine* m = &M();
    if (NewIrql > m->Irql || NewIrql < m->Floor) {
        LowerIrqlSlow(NewIrql);
        return;
    }
    m->Irql = NewIrql;
    // OnIrqlDropped is skipped when nothing is held or queued, which is the common case.
    if (m->HeldInterrupts > 0 || !m->Dpcs.empty()) {
        km::OnIrqlDropped();
    }
}

// ---- DPCs ----------------------------------------------------------------------------------------

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
    km::Machine& m = M();
    if (Dpc == nullptr || DeferredRoutine == nullptr) {
        Fault("KeInitializeDpc with a null DPC or routine");
        return;
    }
    // Initialising a queued DPC again faults and takes it off the queue before its fields are
    // overwritten.
    if (m.Dpcs.contains(Dpc)) {
        Fault("KeInitializeDpc on a DPC that is queued");
        m.Dpcs.erase(Dpc);
    }
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
    Dpc->SystemArgument1 = nullptr;
    Dpc->SystemArgument2 = nullptr;
    // The magic marks the DPC as initialised; KeInsertQueueDpc and KeRemoveQueueDpc refuse any DPC
    // without it.
    Dpc->HostMagic = km::kDpcMagic;
    Dpc->HostQueued = FALSE;
    Dpc->HostNext = nullptr;
}

namespace {

[[gnu::cold, gnu::noinline]] BOOLEAN InsertUninitialisedDpc() {
    Fault("KeInsertQueueDpc on a DPC that was never initialised");
    return FALSE;
}

} // namespace

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
    km::Machine& m = M();
    if (Dpc == nullptr || Dpc->HostMagic != km::kDpcMagic) {
        return InsertUninitialisedDpc();
    }
    // An already queued DPC keeps the arguments it was first queued with, and the call returns
    // FALSE.
    if (Dpc->HostQueued) {
        return FALSE;
    }
    Dpc->SystemArgument1 = SystemArgument1;
    Dpc->SystemArgument2 = SystemArgument2;
    Dpc->HostQueued = TRUE;
    m.Dpcs.push_back(Dpc);
    km::RunDpcs(); // at once when inserted below DISPATCH_LEVEL
    return TRUE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) {
    km::Machine& m = M();
    if (Dpc == nullptr || Dpc->HostMagic != km::kDpcMagic) {
        Fault("KeRemoveQueueDpc on a DPC that was never initialised");
        return FALSE;
    }
    // FALSE when the DPC is not in the local queue, which includes one that is running, since it
    // left the queue first; remote DPCs are never touched here.
    if (!m.Dpcs.erase(Dpc)) {
        return FALSE;
    }
    Dpc->HostQueued = FALSE;
    return TRUE;
}

VOID KeFlushQueuedDpcs(VOID) {
    km::Machine& m = M();
    // Only at PASSIVE_LEVEL; anywhere else it faults and flushes nothing.
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("KeFlushQueuedDpcs above PASSIVE_LEVEL");
        return;
    }
    km::RunDpcs();
    // Waiting for the other processor: its DPCs run to their end before this returns.
    while (!m.RemoteDpcs.empty()) {
        const km::Machine::RemoteDpc entry = m.RemoteDpcs.front();
        m.RemoteDpcs.erase(m.RemoteDpcs.begin());
        // The clock event is cancelled so the routine cannot run a second time when its latency
        // elapses; local DPCs that the routine queued run after each one.
        vclock::Cancel(entry.Event);
        km::CallDpcRoutine(entry.Dpc, entry.Argument1, entry.Argument2);
        km::RunDpcs();
    }
    km::NoteDpcsFlushed();
}

// ---- Work items ----------------------------------------------------------------------------------

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
    km::Machine& m = M();
    // Allowed up to DISPATCH_LEVEL, for a device that is listed and not marked Deleted.
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("IoAllocateWorkItem above DISPATCH_LEVEL");
        return nullptr;
    }
    auto it = m.Devices.find(DeviceObject);
    if (it == m.Devices.end() || it->second->Deleted) {
        Fault("IoAllocateWorkItem for a device that does not exist");
        return nullptr;
    }
    auto* item = new _IO_WORKITEM{km::kWorkItemMagic, DeviceObject, nullptr, nullptr, false, nullptr};
    // Tracked in WorkItems so that freeing and queueing can check the pointer and ResetMachine can
    // delete what is left; Allocations counts every allocation until ResetMachine zeroes it.
    m.WorkItems.insert(item);
    ++m.Allocations;
    return item;
}

VOID IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
    km::Machine& m = M();
    // Checked against the set before the pointer is read, so a freed or foreign pointer is never
    // dereferenced.
    if (m.WorkItems.count(IoWorkItem) == 0) {
        Fault("IoFreeWorkItem on a work item that was never allocated or is already freed");
        return;
    }
    // A queued item is not freed; it stays allocated and queued.
    if (IoWorkItem->Queued) {
        Fault("IoFreeWorkItem on a work item that is still queued");
        return;
    }
    m.WorkItems.erase(IoWorkItem);
    delete IoWorkItem;
}

VOID IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
                     PVOID Context) {
    (void)QueueType;
    km::Machine& m = M();
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("IoQueueWorkItem above DISPATCH_LEVEL");
        return;
    }
    if (m.WorkItems.count(IoWorkItem) == 0) {
        Fault("IoQueueWorkItem on a work item that was never allocated or is already freed");
        return;
    }
    if (WorkerRoutine == nullptr) {
        Fault("IoQueueWorkItem without a routine");
        return;
    }
    if (IoWorkItem->Queued) {
        Fault("IoQueueWorkItem on a work item that is still queued");
        return;
    }
    auto dev = m.Devices.find(IoWorkItem->Device);
    if (dev == m.Devices.end() || dev->second->Deleted) {
        Fault("IoQueueWorkItem for a device that was deleted");
        return;
    }
    IoWorkItem->Routine = WorkerRoutine;
    IoWorkItem->Context = Context;
    IoWorkItem->Queued = true;
    ++dev->second->QueuedWorkItems; // the queued item keeps its device object alive
    m.WorkQueue.push_back(IoWorkItem);
}

// ---- Interrupts ----------------------------------------------------------------------------------

namespace km {

// Clears a held interrupt, keeping the count of held ones.
static void Unhold(_KINTERRUPT* interrupt) {
    // HeldInterrupts counts the objects with Pending set, so it drops only when the flag was set
    // and a second call changes nothing.
    if (interrupt->Pending) {
        interrupt->Pending = false;
        --M().HeldInterrupts;
    }
}

// Runs the service routine at the interrupt's level with the floor raised to match, so the routine
// cannot lower below it.
static void Deliver(_KINTERRUPT* interrupt) {
    Machine& m = M();
    Unhold(interrupt);
    KIRQL interrupted = m.Irql;
    KIRQL floor = m.Floor;
    m.Irql = interrupt->Irql;
    m.Floor = interrupt->Irql;
    ++m.IsrDepth;
    interrupt->Isr();
    --m.IsrDepth;
    if (m.Irql != interrupt->Irql) {
        Fault("an interrupt service routine returned at IRQL " + std::to_string(m.Irql) + " instead of " +
              std::to_string(interrupt->Irql));
    }
    m.Floor = floor;
    m.Irql = interrupted;
    // Delivers whatever was held above the restored level while the routine ran, and runs DPCs the
    // routine queued if the restored level is below DISPATCH_LEVEL; this can call Deliver again.
    OnIrqlDropped();
}

void OnIrqlDropped() {
    Machine& m = M();
    while (m.HeldInterrupts > 0) {
        _KINTERRUPT* best = nullptr;
        for (const auto& i : m.Interrupts) {
            // Picks the highest held level above the current one, and ties go to the object
            // connected first. Held at 5 and 7 with the processor at 4: 7 runs, then 5; with the
            // processor at 6 only 7 runs and 5 stays held.
            if (i->Connected && i->Pending && i->Irql > m.Irql && (best == nullptr || i->Irql > best->Irql)) {
                best = i.get();
            }
        }
        if (best == nullptr) {
            break;
        }
        Deliver(best);
    }
    RunDpcs();
}

// A linear search by pointer. Disconnected objects stay in the list until ResetMachine, so a stale
// pointer is reported instead of read.
static _KINTERRUPT* CheckInterrupt(PKINTERRUPT interrupt, const char* what) {
    Machine& m = M();
    for (const auto& i : m.Interrupts) {
        if (i.get() == interrupt) {
            if (!i->Connected) {
                Fault(std::string(what) + " on a disconnected interrupt object");
                return nullptr;
            }
            return i.get();
        }
    }
    Fault(std::string(what) + " on an unknown interrupt object");
    return nullptr;
}

PKINTERRUPT ConnectInterrupt(InterruptServiceRoutine isr, KIRQL irql) {
    Guard g(M().Lock);
    // The level must lie above DISPATCH_LEVEL and at most HIGH_LEVEL.
    if (irql <= DISPATCH_LEVEL || irql > HIGH_LEVEL || !isr) {
        Fault("ConnectInterrupt needs a service routine and an IRQL above DISPATCH_LEVEL");
        return nullptr;
    }
    auto interrupt = std::make_unique<_KINTERRUPT>();
    interrupt->HostMagic = kInterruptMagic;
    interrupt->Isr = std::move(isr);
    interrupt->Irql = irql;
    interrupt->Pending = false;
    interrupt->Connected = true;
    M().Interrupts.push_back(std::move(interrupt));
    // The list owns the object, so the returned pointer stays valid until ResetMachine clears the
    // list.
    return M().Interrupts.back().get();
}

void DisconnectInterrupt(PKINTERRUPT interrupt) {
    Guard g(M().Lock);
    _KINTERRUPT* i = CheckInterrupt(interrupt, "DisconnectInterrupt");
    if (i != nullptr) {
        // A held raise is dropped, so it is never delivered; the object stays listed, marked
        // disconnected.
        Unhold(i);
        i->Connected = false;
    }
}

void RaiseInterrupt(PKINTERRUPT interrupt) {
    Guard g(M().Lock);
    _KINTERRUPT* i = CheckInterrupt(interrupt, "RaiseInterrupt");
    if (i == nullptr) {
        return;
    }
    // Raising twice while held is counted once and yields one delivery. Below the level, the
    // routine runs at once on the caller's stack: at DISPATCH_LEVEL an interrupt at 5 runs now.
    if (M().Irql >= i->Irql) {
        // Held until the processor drops below the interrupt's level.
        if (!i->Pending) {
            i->Pending = true;
            ++M().HeldInterrupts;
        }
        return;
    }
    Deliver(i);
}

bool InInterrupt() {
    return M().IsrDepth > 0;
}

namespace {

[[gnu::cold, gnu::noinline]] void BadByteInterrupt() {
    Fault("InterruptPerByte needs a service routine and an IRQL above DISPATCH_LEVEL");
}

[[gnu::cold, gnu::noinline]] void ByteInterruptMasked(KIRQL irql, KIRQL current) {
    Fault("InterruptPerByte at IRQL " + std::to_string(current) + ", where an interrupt at " +
          std::to_string(irql) + " cannot be taken");
}

[[gnu::cold, gnu::noinline]] void IsrReturnedAt(KIRQL irql, KIRQL expected) {
    Fault("an interrupt service routine returned at IRQL " + std::to_string(irql) + " instead of " +
          std::to_string(expected));
}

} // namespace

// The byte feed's interrupts, one per byte. The common case is a few stores around the routine's
// call, with the same bookkeeping as a delivered interrupt (Deliver). Every byte's interrupt ends
// back at the caller's level (a DPC or held interrupt run at its end restores it too), so the
// caller's level and floor are read once.
void InterruptPerByte(KIRQL irql, ByteServiceRoutine isr, void* context, const UCHAR* bytes,
                      std::size_t count) {
    Machine& m = M();
    if (isr == nullptr || irql <= DISPATCH_LEVEL || irql > HIGH_LEVEL) {
        BadByteInterrupt();
        return;
    }
    const KIRQL interrupted = m.Irql;
    // When the caller already masks the level, it faults and no byte is delivered; a count of 0
    // delivers nothing.
    if (interrupted >= irql) {
        ByteInterruptMasked(irql, interrupted);
        return;
    }
    const KIRQL floor = m.Floor;
    for (std::size_t i = 0; i < count; ++i) {
        m.Irql = irql;
        m.Floor = irql;
        ++m.IsrDepth;
        isr(context, bytes[i]);
        --m.IsrDepth;
        if (m.Irql != irql) {
            IsrReturnedAt(m.Irql, irql);
        }
        m.Floor = floor;
        m.Irql = interrupted;
        // Held interrupts go first, since OnIrqlDropped runs DPCs as well; otherwise DPCs run only
        // when the caller's level lets them.
        if (m.HeldInterrupts > 0) {
            OnIrqlDropped();
        } else if (!m.Dpcs.empty() && interrupted < DISPATCH_LEVEL) {
            RunDpcsSlow();
        }
    }
}

void ConnectPorts(PortRead read, PortWrite write) {
    Guard g(M().Lock);
    // Either function may be empty; port accesses then fault and do nothing.
    M().PortReadFn = std::move(read);
    M().PortWriteFn = std::move(write);
}

std::uint64_t AllocationCount() {
    return M().Allocations;
}

void ResetMachine() {
    Machine& m = M();
    Guard g(m.Lock);
    // The lock is held throughout; threads, I/O and objects are reset before the machine's own
    // queues and counters.
    ResetThreads();
    ResetIo();
    ResetObjects();
    m.Dpcs.clear();
    m.RemoteDpcs.clear();
    m.TimerDpcLatency = 0;
    m.ClockTick = kDefaultClockTick;
    // Work items still allocated are deleted here; device counts are not adjusted, since
    // ResetObjects has already run.
    for (PIO_WORKITEM item : m.WorkItems) {
        delete item;
    }
    m.WorkItems.clear();
    m.WorkQueue.clear();
    m.SetTimers.clear();
    m.MutexOwners.clear();
    m.Interrupts.clear();
    m.HeldInterrupts = 0;
    m.PortReadFn = nullptr;
    m.PortWriteFn = nullptr;
    m.Irql = PASSIVE_LEVEL;
    m.Floor = PASSIVE_LEVEL;
    m.DpcDepth = 0;
    m.IsrDepth = 0;
    m.StallDepth = 0;
    m.DrainingDpcs = false;
    m.WorkItemRunning = false;
    // Thread ids start over at 1, with the first new thread getting 2.
    m.Thread = 1;
    m.NextThread = 2;
    m.Allocations = 0;
    m.DpcFlushEpoch = 1;
    m.Ports = Machine::PortHold::Never;
    m.Faults.clear();
    vclock::Reset();
    // Set again after the clock reset, exactly as the constructor does.
    vclock::SetAfterEventHook([] { RunReady(); });
}

} // namespace km

// Takes no lock. Calling at the interrupt's own level is allowed; only a level above it faults.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext) {
    km::Machine& m = M();
    _KINTERRUPT* i = km::CheckInterrupt(Interrupt, "KeSynchronizeExecution");
    if (i == nullptr || SynchronizeRoutine == nullptr) {
        return FALSE;
    }
    if (m.Irql > i->Irql) {
        Fault("KeSynchronizeExecution at IRQL " + std::to_string(m.Irql) + ", above the interrupt's level " +
              std::to_string(i->Irql));
        return FALSE;
    }
    KIRQL old = m.Irql;
    // Only the level is raised, not the floor, and the restore is followed by OnIrqlDropped, which
    // delivers interrupts raised during the routine (they were held, since the level masked them).
    // The routine's result is returned even after a level fault.
    m.Irql = i->Irql;
    BOOLEAN result = SynchronizeRoutine(SynchronizeContext);
    if (m.Irql != i->Irql) {
        Fault("a synchronise routine returned at IRQL " + std::to_string(m.Irql));
    }
    m.Irql = old;
    km::OnIrqlDropped();
    return result;
}

// ---- Port I/O ------------------------------------------------------------------------------------

static std::string Hex(unsigned value) {
    char text[16];
    // For example 42 gives "0x2A".
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

static bool PortNumber(PUCHAR Port, USHORT* number, const char* what) {
    // The pointer's value is the port number itself: (PUCHAR)0x60 names port 0x60, and anything
    // above 0xFFFF faults.
    auto value = reinterpret_cast<std::uintptr_t>(Port);
    if (value > 0xFFFF) {
        Fault(std::string(what) + " on an address that is no I/O port");
        return false;
    }
    *number = static_cast<USHORT>(value);
    return true;
}

UCHAR READ_PORT_UCHAR(PUCHAR Port) {
    USHORT port = 0;
    if (!PortNumber(Port, &port, "READ_PORT_UCHAR")) {
        // Every failed read yields 0xFF.
        return 0xFF;
    }
    if (!M().PortReadFn) {
        Fault("READ_PORT_UCHAR(" + Hex(port) + ") with no device behind the port");
        return 0xFF;
    }
    // A refusal here returns 0xFF without a fault of its own.
    if (!km::PortAccessAllowed(port, false)) {
        return 0xFF;
    }
    return M().PortReadFn(port);
}

VOID WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value) {
    USHORT port = 0;
    if (!PortNumber(Port, &port, "WRITE_PORT_UCHAR")) {
        return;
    }
    if (!M().PortWriteFn) {
        Fault("WRITE_PORT_UCHAR(" + Hex(port) + ") with no device behind the port");
        return;
    }
    // A refused or failed write is dropped.
    if (!km::PortAccessAllowed(port, true)) {
        return;
    }
    M().PortWriteFn(port, Value);
}

// ---- Strings -------------------------------------------------------------------------------------

VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
    if (DestinationString == nullptr) {
        Fault("RtlInitUnicodeString with a null destination");
        return;
    }
    // A null source gives an empty string with a null buffer.
    if (SourceString == nullptr) {
        DestinationString->Length = 0;
        DestinationString->MaximumLength = 0;
        DestinationString->Buffer = nullptr;
        return;
    }
    // The buffer points at the caller's string, which is not copied and must outlive the result.
    // Length leaves out the terminator and MaximumLength counts it: L"COM1" gives Length 8 and
    // MaximumLength 10.
    std::size_t chars = std::wcslen(SourceString);
    DestinationString->Length = static_cast<USHORT>(chars * sizeof(WCHAR));
    DestinationString->MaximumLength = static_cast<USHORT>((chars + 1) * sizeof(WCHAR));
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
}
