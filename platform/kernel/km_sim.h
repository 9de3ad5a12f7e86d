// Control surface of the kernel stand-in, for the simulated notebook, the tests and (later) the
// user-mode host platform. None of this is part of the driver's interface: driver/ never includes
// this file.
//
// The stand-in is one process-wide "machine": one processor (plus further passive threads, below,
// and a second processor for timer DPCs), one virtual clock (virtual_clock.h),
// one object namespace. Tests call km::ResetMachine() before each case.
#pragma once

#include "platform/kernel/virtual_clock.h"
#include "platform/kernel/wdm_host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace km {

// ---- Machine lifetime ---------------------------------------------------------------------------
// Destroys every device, driver, IRP, object and pending event, resets the clock, IRQL and faults.
// The fault handler stays installed.
void ResetMachine();

// ---- Faults: misuse the real kernel would punish ------------------------------------------------
// A fault is recorded, printed to stderr and, when a handler is set, passed to it; the offending
// call then returns without doing harm (a refused wait returns STATUS_UNSUCCESSFUL, a second
// completion is ignored, ...). Tests install a handler that fails the running test
// (tests/support/km_test_support.h does this for every test binary).
void Fault(const std::string& message);
const std::vector<std::string>& Faults();
void ClearFaults();
void SetFaultHandler(std::function<void(const std::string&)> handler);

// ---- Time and execution -------------------------------------------------------------------------
// Runs the machine: fires due clock events (timers, hardware), runs queued DPCs whenever the
// processor drops below DISPATCH_LEVEL and work items whenever it returns to PASSIVE_LEVEL with
// nothing else pending.
void RunFor(vclock::Time duration);
void RunUntil(vclock::Time when);
// Runs DPCs and work items that are ready now, without moving the clock.
void RunPending();
// True when nothing is queued to run now (clock events in the future may still be pending).
bool Idle();

// The second processor. With a latency above 0, an expired kernel timer's DPC is taken by the
// other processor and runs that much later: from its expiry on, KeCancelTimer returns FALSE,
// KeRemoveQueueDpc cannot take it back and KeSetTimer on the same timer does not stop it. Tests
// place a cancel or restart inside that window. KeFlushQueuedDpcs waits for (runs) such DPCs.
// 0 (the default after ResetMachine) runs a timer's DPC on this processor at once.
void SetTimerDpcLatency(vclock::Time latency);
int TimerDpcsInFlight(); // DPCs taken by the other processor that have not run yet

// The clock tick. KeDelayExecutionThread rounds its interval up to whole ticks, as a thread's wait
// ends only on a clock interrupt. 15.625 ms after ResetMachine.
constexpr vclock::Time kDefaultClockTick = 15625 * vclock::kMicrosecond;
void SetClockTick(vclock::Time tick);

// ---- Further passive threads --------------------------------------------------------------------
// A thread with a stack of its own, e.g. a user thread sending a request while the filter's work
// item waits on the controller. It first runs at the next point where the machine schedules a
// passive thread (RunFor, RunPending, or any wait of the machine's own stack at PASSIVE_LEVEL) and
// runs until it waits; its waits give the processor back, and it resumes once its wait is over.
// Only one context runs at a time, so a run is as deterministic as without threads. Every thread
// must have finished before ResetMachine (a thread still waiting then is a fault).
using ThreadBody = std::function<void()>;
int StartThread(ThreadBody body);
bool ThreadFinished(int id);
// Runs the machine until every started thread has finished, at most `limit` of virtual time.
bool RunUntilThreadsFinished(vclock::Time limit);

// ---- Drivers and devices ------------------------------------------------------------------------
// Creates a driver object named `name` (e.g. L"\\Driver\\ZYR") and calls its entry point.
PDRIVER_OBJECT LoadDriver(const wchar_t* name, PDRIVER_INITIALIZE entry, NTSTATUS* status = nullptr);
// Runs the driver's Unload routine (if any) and forgets the driver object; while a deleted device
// of the driver is still held by a user handle, the object stays until that handle is closed.
void UnloadDriver(PDRIVER_OBJECT driver);
// Lower-most device of a stack, e.g. the PDO a bus driver reports.
PDEVICE_OBJECT LowerDeviceOf(PDEVICE_OBJECT device); // the device `device` is attached to, or null
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device);
PDEVICE_OBJECT FindDevice(const wchar_t* name); // by "\Device\..." name, or null
bool DeviceExists(PDEVICE_OBJECT device);
// Resolves a symbolic link ("\DosDevices\ZYR" or "\??\ZYR") to its target name; empty when absent.
std::wstring SymbolicLinkTarget(const wchar_t* link);

// Builds an IRP as the I/O manager does for a request to `device`'s stack: one location per device
// from the top of that stack down, the location the first driver will see (IoGetNextIrpStackLocation)
// set up for (major, minor); the caller fills its Parameters, then SendIrpAndWait sends it. PnP and
// power IRPs start with IoStatus.Status = STATUS_NOT_SUPPORTED.
PIRP BuildIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor);
// Sends an IRP to `device` and, if the drivers return STATUS_PENDING, runs the machine until it is
// completed (at most `limit` of virtual time; a fault if it never completes). Returns the final
// status; the IRP is freed unless keep is true (the caller then reads it and calls IoFreeIrp).
// A dispatch routine that returns anything but STATUS_PENDING without completing the IRP is a
// fault; completing an IRP twice is a fault.
NTSTATUS SendIrpAndWait(PDEVICE_OBJECT device, PIRP irp, vclock::Time limit = vclock::kSecond,
                        bool keep = false);

// ---- Hardware -----------------------------------------------------------------------------------
// Port I/O of READ_PORT_UCHAR / WRITE_PORT_UCHAR goes to these handlers (the keyboard controller).
// An access to a port nobody handles is a fault.
using PortRead = std::function<UCHAR(USHORT port)>;
using PortWrite = std::function<void(USHORT port, UCHAR value)>;
void ConnectPorts(PortRead read, PortWrite write);
// The port driver's hold on the controller: it claims the ports when it starts and releases them
// when it stops (surprise removal, removal); from a release to the next claim any port I/O is a
// fault. Ports nobody ever claimed are not checked.
void ClaimPorts();
void ReleasePorts();

// An interrupt object with its service routine (as IoConnectInterrupt would make it). Raise()
// runs the routine at `irql` (above DISPATCH_LEVEL), then, when the interrupted code ran below
// DISPATCH_LEVEL, the DPCs it queued.
using InterruptServiceRoutine = std::function<BOOLEAN()>;
PKINTERRUPT ConnectInterrupt(InterruptServiceRoutine isr, KIRQL irql);
void DisconnectInterrupt(PKINTERRUPT interrupt);
void RaiseInterrupt(PKINTERRUPT interrupt);
bool InInterrupt(); // true while any interrupt service routine runs

// One interrupt per byte, as the processor takes a device's interrupts: for each byte in turn the
// level is raised to `irql` (above DISPATCH_LEVEL; the routine runs in an interrupt's context, with
// that level as its floor and InInterrupt() true), `isr` runs with the byte, and the level drops
// back, delivering held interrupts and running the DPCs the routine queued when the interrupted code
// ran below DISPATCH_LEVEL. For a byte feed that plays a port driver's service routine without the
// controller model. A call at or above `irql` (the interrupt could not be taken) is a fault.
using ByteServiceRoutine = void (*)(void* context, UCHAR byte);
void InterruptPerByte(KIRQL irql, ByteServiceRoutine isr, void* context, const UCHAR* bytes,
                      std::size_t count);

// ---- Objects shared with user mode -------------------------------------------------------------
// Named events: kernel names "\BaseNamedObjects\X", user names "Global\X" and "X" are the same
// object. User-mode handles are plain integers from this table (never the kernel's HANDLEs).
struct NamedEventState {
    bool exists;
    bool signaled;
    bool manualReset;
    int kernelHandles; // open kernel handles (IoCreateNotificationEvent without ZwClose)
    int userHandles;
};
NamedEventState QueryNamedEvent(const std::wstring& name);
// From now until the next ResetMachine, the kernel's opens of this event (any of its name forms)
// fail as when the object manager refuses them; user-mode opens are not affected.
void FailKernelEventOpens(const std::wstring& name);
std::uintptr_t UserCreateEvent(const std::wstring& name, bool manualReset, bool initialState); // 0 on failure
std::uintptr_t UserOpenEvent(const std::wstring& name); // 0 when it does not exist
bool UserSetEvent(std::uintptr_t handle);
bool UserResetEvent(std::uintptr_t handle);
bool UserEventSignaled(std::uintptr_t handle); // reads the state, consumes nothing
// Satisfies a wait if the event is signalled: true then, and an auto-reset event is reset.
bool UserTryWaitEvent(std::uintptr_t handle);
bool UserCloseEvent(std::uintptr_t handle);
// Reports every KeSetEvent on a named event, by its name without "\BaseNamedObjects\" and "Global\"
// (for timelines). User-mode sets are not reported.
using EventSetObserver = std::function<void(const std::wstring& name)>;
void ObserveNamedEventSets(EventSetObserver observer);
// The user-mode host platform (platform/host) keeps its waits and its scheduling state under the
// machine's own lock, so that a KeSetEvent and a user-mode wait never see each other half-way, even
// when package threads run free. Named events' kernel-side state changes call the hook below under
// that lock; it stays installed across ResetMachine (null removes it).
std::recursive_mutex& MachineLock();
void SetNamedEventChangeHook(std::function<void()> hook);

// User-mode device channel: CreateFile("\\.\X") resolves the link "\DosDevices\X", sends
// IRP_MJ_CREATE to the device; DeviceIoControl sends IRP_MJ_DEVICE_CONTROL with a system buffer
// (METHOD_BUFFERED: max(in, out) bytes, input copied in, Information bytes copied out).
std::uintptr_t UserCreateFile(const char* path, NTSTATUS* status); // 0 on failure
NTSTATUS UserDeviceIoControl(std::uintptr_t handle, ULONG code, const void* in, ULONG inLength, void* out,
                             ULONG outLength, ULONG* returned);
NTSTATUS UserCloseFile(std::uintptr_t handle); // IRP_MJ_CLEANUP then IRP_MJ_CLOSE

// ---- Allocation accounting ----------------------------------------------------------------------
// Every kernel object the stand-in allocates on a driver's behalf (device, work item, IRP, named
// object reference) counts here; benchmarks and tests check that no allocation happens after a
// point.
std::uint64_t AllocationCount();

} // namespace km
