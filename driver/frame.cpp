// The driver frame.
//
// AddDevice creates the filter device with its DeviceContext, attaches it on top of the PS/2
// mouse stack and creates the one named control device. The class driver's connect request and
// the port driver's hook request pass through here on their way down; the filter puts itself into
// both (service callback and interrupt hook) and keeps what it replaced. The port driver's start
// information brings the interrupt object that DPC-side packet writes and the controller writes
// synchronise with. START is forwarded synchronously and allocates the work item.
//
// Removal: every request on the filter, every control request inside its record and the work item
// (from its queueing to its end) hold the remove lock. Removal first stops everything from starting
// again (RemovalBegun: no timer armed, no work queued, no exchange begun, no reply waited for), then
// waits for the lock's holders, stops the timers and flushes their DPCs, and only then passes the
// request down; after the port driver has gone it flushes again, closes the events, deletes the
// control device, frees the work item and detaches. Surprise removal stops the timers, waits for an
// exchange in progress and forgets the port driver's interrupt object and routines before it passes
// the request down: the port driver disconnects its interrupt on the way.
// Power: D3 releases the buttons held in the class driver's view and switches the events off; D0
// after D3 sends the interrupt hook back to the reset watch, so the port driver's next reset of the
// mouse starts a new initialisation.
//
// Execution contexts: dispatch routines at PASSIVE_LEVEL; the device DPC, the signal DPC and the
// ten timer DPCs at DISPATCH_LEVEL; one work item at PASSIVE_LEVEL. The work item serves
// InitializeDevice, ReinitializeDevice and the engine's register writes: requests are merged in
// WorkRequests so that it is never queued twice.
#include "driver/frame.h"

#include "driver/control.h"
#include "driver/dispatch.h"
#include "driver/engine/engine.h"
#include "driver/events.h"
#include "driver/port_protocol.h"
#include "driver/port_stream.h"

namespace {

const WCHAR kControlDeviceName[] = L"\\Device\\ZYR";
const WCHAR kControlLinkName[] = L"\\DosDevices\\ZYR";
const ULONG kRemoveLockTag = 0x4C52595A; // "ZYRL"

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS PassDown(DeviceContext* context, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(context->LowerDevice, irp);
}

// Every request on the filter holds the remove lock while the filter works on it, so that removal
// waits for it (LowerDevice stays valid meanwhile). Once removal has begun the request is refused:
// completed with STATUS_DELETE_PENDING (a power request also starts the next one).
bool EnterRequest(DeviceContext* context, PIRP irp, bool power = false) {
    if (NT_SUCCESS(IoAcquireRemoveLock(&context->RemoveLock, irp))) {
        return true;
    }
    if (power) {
        PoStartNextPowerIrp(irp);
    }
    CompleteRequest(irp, STATUS_DELETE_PENDING);
    return false;
}

void LeaveRequest(DeviceContext* context, PIRP irp) {
    IoReleaseRemoveLock(&context->RemoveLock, irp);
}

NTSTATUS PassDownHeld(DeviceContext* context, PIRP irp) {
    if (!EnterRequest(context, irp)) {
        return STATUS_DELETE_PENDING;
    }
    const NTSTATUS status = PassDown(context, irp);
    LeaveRequest(context, irp);
    return status;
}

ControlContext* ControlContextOf(PDEVICE_OBJECT device) {
    if (device == nullptr || device->DeviceExtension == nullptr ||
        *static_cast<const ULONG*>(device->DeviceExtension) != kControlSignature) {
        return nullptr;
    }
    return static_cast<ControlContext*>(device->DeviceExtension);
}

// ---- Work item ---------------------------------------------------------------------------------

// Frees the work item at removal, once its routine has let go of the remove lock.
void FreeWorkItemAfterRemoval(DeviceContext* context) {
    PIO_WORKITEM item = context->WorkItem;
    context->WorkItem = nullptr;
    if (item != nullptr) {
        IoFreeWorkItem(item);
    }
}

// The work item holds the remove lock from its queueing to the end of its routine (taken in
// QueuePendingWork), so removal waits for it before the port driver goes; the item is freed by
// removal once the routine has let go.
VOID WorkItemRoutine(PDEVICE_OBJECT deviceObject, PVOID workContext) {
    (void)deviceObject;
    DeviceContext* context = static_cast<DeviceContext*>(workContext);
    for (;;) {
        // Once removal has begun the requests are dropped: there is no device left to talk to.
        const LONG work = InterlockedExchange(&context->WorkRequests, 0);
        const bool going = context->RemovalBegun != 0 || context->Removed != 0;
        if (work == 0 || going) {
            InterlockedExchange(&context->WorkItemBusy, 0);
            // A request that came in after the exchange above found the work item busy and left
            // its bit for us: take it over, unless a new queue call already did.
            if (going || context->WorkRequests == 0 ||
                InterlockedCompareExchange(&context->WorkItemBusy, 1, 0) != 0) {
                IoReleaseRemoveLock(&context->RemoveLock, context->WorkItem);
                return;
            }
            continue;
        }
        if ((work & kWorkInitialize) != 0) {
            InitializeDevice(context);
        }
        if ((work & kWorkReinitialize) != 0 && context->RemovalBegun == 0) {
            ReinitializeDevice(context);
        }
        if ((work & kWorkPadWrites) != 0 && context->RemovalBegun == 0) {
            SendQueuedPadWrites(context);
        }
    }
}

void QueuePendingWork(DeviceContext* context) {
    if (context->WorkItem == nullptr || context->WorkRequests == 0 || context->Removed != 0 ||
        context->RemovalBegun != 0) {
        return;
    }
    if (InterlockedCompareExchange(&context->WorkItemBusy, 1, 0) != 0) {
        return;
    }
    if (!NT_SUCCESS(IoAcquireRemoveLock(&context->RemoveLock, context->WorkItem))) {
        InterlockedExchange(&context->WorkItemBusy, 0);
        return;
    }
    IoQueueWorkItem(context->WorkItem, WorkItemRoutine, DelayedWorkQueue, context);
}

// The filter device's own DPC, requested by the interrupt hook when it has seen the reset answer.
VOID DeviceDpcRoutine(PKDPC dpc, PDEVICE_OBJECT deviceObject, PIRP irp, PVOID dpcContext) {
    (void)dpc;
    (void)irp;
    (void)dpcContext;
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context != nullptr && context->RemovalBegun == 0) {
        RequestWork(context, kWorkInitialize);
    }
}

// ---- Timer DPCs ------------------------------------------------------------------------------------

DeviceContext* TimerContext(PVOID deferredContext) {
    return static_cast<DeviceContext*>(deferredContext);
}

// Timer packets: six bytes, first byte `first`, the rest 0; four bytes for the 4-byte models.
void InjectTimerPacket(DeviceContext* context, UCHAR first) {
    const UCHAR model = ActivePortInfo(context).ModelCode;
    const bool fourByte = model == 0x20 || model == 0x21;
    const UCHAR bytes[6] = {first, 0, 0, 0, 0, 0};
    InjectSyntheticPacket(context, bytes, fourByte ? kPacketKindFourByte : kPacketKindSixByte);
}

// Every timer DPC starts here: true when the DPC belongs to the slot's current arming and may act.
// False for a DPC that a cancel or a restart overtook while it waited to run on another processor,
// and for any DPC once removal has begun.
bool TakeTimerSlot(DeviceContext* context, TimerSlotId slot) {
    TimerSlot& timer = context->Timers[slot];
    if (context->RemovalBegun != 0 || timer.Armed == 0 || KeQueryInterruptTime() < timer.DueTime) {
        return false;
    }
    return InterlockedExchange(&timer.Armed, 0) != 0;
}

VOID TapTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (!TakeTimerSlot(context, TapTimer)) {
        return;
    }
    context->Tap.TapPending = 0;
    InjectTimerPacket(context, 0x3C);
}

VOID DoubleTapTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (!TakeTimerSlot(context, DoubleTapTimer)) {
        return;
    }
    context->Tap.DoubleTapWindow = 0;
    InjectTimerPacket(context, 0x34);
}

VOID DragLockTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, DragLockTimer)) {
        InjectTimerPacket(context, 0x38);
    }
}

VOID TypingGuardTapsTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, TypingGuardTapsTimer)) {
        context->TypingGuardTaps = 0;
    }
}

VOID TypingGuardGesturesTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, TypingGuardGesturesTimer)) {
        context->TypingGuardGestures = 0;
    }
}

VOID TypingGuardCoverTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, TypingGuardCoverTimer)) {
        context->TypingGuardCover = 0;
    }
}

VOID AutoScrollTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, AutoScrollTimer)) {
        context->Scroll.AutoScrollArmed = 0;
    }
}

VOID TouchYoungTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, TouchYoungTimer)) {
        context->Tap.TouchYoung = 0;
    }
}

VOID EngineHoldTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, EngineHoldTimer)) {
        context->TwoFinger.FingerOrderHold = 0;
    }
}

VOID ReinitTimerDpc(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = TimerContext(deferredContext);
    if (TakeTimerSlot(context, ReinitTimer)) {
        RequestWork(context, kWorkReinitialize);
    }
}

const PKDEFERRED_ROUTINE kTimerDpcRoutines[TimerSlotCount] = {
    TapTimerDpc,
    DoubleTapTimerDpc,
    DragLockTimerDpc,
    TypingGuardTapsTimerDpc,
    TypingGuardGesturesTimerDpc,
    TypingGuardCoverTimerDpc,
    AutoScrollTimerDpc,
    TouchYoungTimerDpc,
    EngineHoldTimerDpc,
    ReinitTimerDpc,
};

// ---- Device creation ---------------------------------------------------------------------------

NTSTATUS CreateControlDevice(DeviceContext* context) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, kControlDeviceName);
    PDEVICE_OBJECT control = nullptr;
    NTSTATUS status = IoCreateDevice(context->DriverObject, sizeof(ControlContext), &name,
                                     FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &control);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    ControlContext* controlContext = static_cast<ControlContext*>(control->DeviceExtension);
    controlContext->ControlSignature = kControlSignature;
    controlContext->ControlDevice = control;
    controlContext->FilterDevice = context->SelfDevice;
    controlContext->LowerDevice = context->LowerDevice;
    controlContext->Requests = 1; // the filter's own hold, given up at removal
    controlContext->FilterGone = 0;
    KeInitializeEvent(&controlContext->RequestsDone, NotificationEvent, FALSE);
    context->ControlDevice = control;

    UNICODE_STRING link;
    RtlInitUnicodeString(&link, kControlLinkName);
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(control);
        context->ControlDevice = nullptr;
        return status;
    }
    control->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// ---- Plug and Play -------------------------------------------------------------------------------

NTSTATUS StartCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID completionContext) {
    (void)deviceObject;
    (void)irp;
    KeSetEvent(static_cast<PKEVENT>(completionContext), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS StartDevice(DeviceContext* context, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, StartCompletion, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(context->LowerDevice, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    if (!NT_SUCCESS(status)) {
        return CompleteRequest(irp, status);
    }
    context->Started = 1;
    context->WorkItem = IoAllocateWorkItem(context->SelfDevice);
    if (context->WorkItem == nullptr) {
        return CompleteRequest(irp, STATUS_UNSUCCESSFUL);
    }
    // The port driver resets the mouse while it starts; a reset answer seen before the work item
    // existed left its request behind.
    QueuePendingWork(context);
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// Stops every timer of the slot table and waits for the DPCs that already left their timers.
void StopTimersAndDpcs(DeviceContext* context) {
    for (ULONG slot = 0; slot < TimerSlotCount; ++slot) {
        InterlockedExchange(&context->Timers[slot].Armed, 0);
        KeCancelTimer(&context->Timers[slot].Timer);
        KeRemoveQueueDpc(&context->Timers[slot].Dpc);
    }
    KeRemoveQueueDpc(&context->SelfDevice->Dpc);
    KeRemoveQueueDpc(&context->SignalDpc);
    KeFlushQueuedDpcs();
}

// The port driver's interrupt object and the routines it lent the hook are valid only while it
// runs; after its surprise removal or removal nothing may call them.
void ForgetPortDriver(DeviceContext* context) {
    context->InterruptObject = nullptr;
    context->QueueMousePacket = nullptr;
    context->IsrWritePort = nullptr;
    context->CallContext = nullptr;
}

// First part of every removal: no timer is armed, no work queued and no exchange started from now
// on; replies stop being waited for, so an exchange in progress ends at once, and the controller
// is then kept by the removal. Timers are stopped and their DPCs flushed.
void BeginRemoval(DeviceContext* context) {
    InterlockedExchange(&context->RemovalBegun, 1);
    HoldControllerForRemoval(context);
    StopTimersAndDpcs(context);
}

NTSTATUS SurpriseRemoval(DeviceContext* context, PIRP irp) {
    context->SurpriseRemoved = 1;
    BeginRemoval(context);
    // The port driver disconnects its interrupt as the request passes it; nothing the filter still
    // runs may reach its interrupt object, its packet queue or the controller from then on.
    ForgetPortDriver(context);
    KeFlushQueuedDpcs();
    return PassDown(context, irp);
}

// The control device stays while user mode holds a handle on it; after this its requests fail
// without touching the filter. Waits for requests already inside the filter's record.
void DetachControlDevice(DeviceContext* context) {
    PDEVICE_OBJECT control = context->ControlDevice;
    if (control == nullptr) {
        return;
    }
    ControlContext* controlContext = static_cast<ControlContext*>(control->DeviceExtension);
    InterlockedExchange(&controlContext->FilterGone, 1);
    LeaveFilter(controlContext);
    KeWaitForSingleObject(&controlContext->RequestsDone, Executive, KernelMode, FALSE, nullptr);
    controlContext->FilterDevice = nullptr;
    controlContext->LowerDevice = nullptr;
}

NTSTATUS RemoveDevice(DeviceContext* context, PIRP irp) {
    // From here on nothing arms a timer, queues work or starts an exchange, and an exchange in
    // progress (the work item's, or the light command's in a user thread) stops waiting for replies.
    InterlockedExchange(&context->RemovalBegun, 1);
    context->Removed = 1;
    InterlockedExchange(&context->WorkRequests, 0);
    // Every dispatch routine, control request and work item that holds the remove lock ends first;
    // the control device's requests then fail without touching the filter's record.
    IoReleaseRemoveLockAndWait(&context->RemoveLock, irp);
    // Every exchange runs under the remove lock: none is left, and none starts again.
    InterlockedExchange(&context->ControllerOwner, kOwnerRemoval);
    DetachControlDevice(context);
    BeginRemoval(context);
    // A DPC that was running when the flag went up may have armed a timer before it saw the flag;
    // the flush waited for it, a second round stops what it armed.
    StopTimersAndDpcs(context);

    // Once the port driver has handled the removal, no interrupt and no port DPC reaches the filter
    // any more; what the stream still did meanwhile is stopped and flushed once more.
    const NTSTATUS status = PassDown(context, irp);
    ForgetPortDriver(context);
    StopTimersAndDpcs(context);
    CloseEventGroups(context);

    if (context->ControlDevice != nullptr) {
        UNICODE_STRING link;
        RtlInitUnicodeString(&link, kControlLinkName);
        IoDeleteSymbolicLink(&link);
        IoDeleteDevice(context->ControlDevice);
        context->ControlDevice = nullptr;
    }
    // The work item held the remove lock while queued or running: it has ended.
    FreeWorkItemAfterRemoval(context);
    IoDetachDevice(context->LowerDevice);
    context->LowerDevice = nullptr;
    IoDeleteDevice(context->SelfDevice);
    return status;
}

// ---- Power ---------------------------------------------------------------------------------------

void SetDevicePowerState(DeviceContext* context, ULONG state) {
    context->CurrentPowerState = state;
    if (state == kPowerD3) {
        // Buttons held down in the class driver's view are let go: no release would follow from a
        // pad that is powered down, and the button would stay down after wake.
        ReleaseHeldButtons(context);
        context->PoweredDown = 1;
        context->GestureEventsEnabled = 0;
        context->SolvaneEventsEnabled = 0;
        context->ScrollEventsEnabled = 0;
    }
    if (state == kPowerD0 && context->PreviousPowerState == kPowerD3) {
        // The pad lost its mode while powered down: back to the reset watch.
        context->PoweredDown = 0;
        context->DeviceReady = 0;
        context->InitComplete = 0;
        for (ULONG port = 0; port < kPortCount; ++port) {
            context->Ports[port].PortKind = 0;
            RtlZeroMemory(context->Ports[port].RegisterWritten, sizeof(context->Ports[port].RegisterWritten));
        }
        RtlZeroMemory(context->LastPortByte, sizeof(context->LastPortByte));
    }
    context->PreviousPowerState = context->CurrentPowerState;
}

VOID DriverUnload(PDRIVER_OBJECT driverObject) {
    (void)driverObject;
}

} // namespace

// ---- Starting values ---------------------------------------------------------------------------

void SetContextStartingValues(DeviceContext* context) {
    context->CurrentPowerState = kPowerD0;
    context->PreviousPowerState = kPowerD0;
    context->PacketRingLastRead = -1;
    context->ActivePort = kNoActivePort;
    context->TapAllowed = 1;
    context->MotionAllowed = 1;
    KeInitializeSpinLock(&context->DeferredWriteLock);
    KeInitializeSpinLock(&context->ReportLock);
    struct StartingValue {
        ULONG Index;
        UCHAR Value;
    };
    static const StartingValue kStartingValues[] = {
        {zyr::MasterEnableIndex(0), 1},
        {zyr::MasterEnableIndex(1), 1},
        {zyr::MasterEnableIndex(2), 1},
        {zyr::MasterEnableIndex(3), 1},
        {zyr::SlaveEnableIndex(0), 1},
        {zyr::SlaveEnableIndex(1), 1},
        {zyr::SlaveEnableIndex(2), 1},
        {zyr::SlaveEnableIndex(3), 1},
        {zyr::PadSettingIndex(zyr::Pad_Button_Enable), 1},
        {zyr::PadSettingIndex(zyr::Pad_Button_Middle), 9},
        {zyr::PadSettingIndex(zyr::Pad_Button_Right), 1},
        {zyr::PadSettingIndex(zyr::Pad_Tap_Enable), 1},
        {zyr::PadSettingIndex(zyr::Pad_Tap_Two_Finger), 9},
        {zyr::PadSettingIndex(zyr::Pad_Tap_Three_Finger), 1},
        {zyr::PadSettingIndex(zyr::Pad_Palm_Slider), 15},
        {zyr::PadSettingIndex(zyr::Pad_STV_Slider), 5},
        {zyr::AuxSettingIndex(zyr::Aux_Enable), 1},
        {zyr::AuxSettingIndex(zyr::Aux_Middle), 9},
        {zyr::AuxSettingIndex(zyr::Aux_Right), 1},
        {zyr::CapabilityFlagIndex(0), 1},
    };
    for (const StartingValue& v : kStartingValues) {
        if (v.Index < kSettingsBlockSize) {
            context->SettingsBlock[v.Index] = v.Value;
        }
    }
    SetEngineStartingValues(context);
}

// ---- Shared helpers ----------------------------------------------------------------------------

void StartTimerSlot(DeviceContext* context, TimerSlotId slot, ULONG milliseconds) {
    if (slot >= TimerSlotCount || context->RemovalBegun != 0) {
        return;
    }
    TimerSlot& timer = context->Timers[slot];
    const ULONGLONG interval = static_cast<ULONGLONG>(milliseconds) * 10000;
    // Disarmed while the due time changes, so that a DPC of the previous arming running meanwhile
    // on another processor sees either nothing to do or a due time still ahead of it.
    InterlockedExchange(&timer.Armed, 0);
    timer.DueTime = KeQueryInterruptTime() + interval;
    InterlockedExchange(&timer.Armed, 1);
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(interval);
    KeSetTimer(&timer.Timer, due, &timer.Dpc);
}

void CancelTimerSlot(DeviceContext* context, TimerSlotId slot) {
    if (slot >= TimerSlotCount) {
        return;
    }
    InterlockedExchange(&context->Timers[slot].Armed, 0);
    KeCancelTimer(&context->Timers[slot].Timer);
}

void RequestWork(DeviceContext* context, LONG work) {
    LONG seen = context->WorkRequests;
    for (;;) {
        const LONG previous = InterlockedCompareExchange(&context->WorkRequests, seen | work, seen);
        if (previous == seen) {
            break;
        }
        seen = previous;
    }
    QueuePendingWork(context);
}

namespace {

struct SyntheticPacket {
    DeviceContext* Context;
    const UCHAR* Bytes;
    UCHAR Kind;
};

BOOLEAN InjectAtInterruptLevel(PVOID synchronizeContext) {
    SyntheticPacket* packet = static_cast<SyntheticPacket*>(synchronizeContext);
    DeviceContext* context = packet->Context;
    const ULONG length = PacketKindLength(packet->Kind);
    for (ULONG k = 0; k < length && k < sizeof(context->SyntheticBytes); ++k) {
        context->SyntheticBytes[k] = packet->Bytes[k];
    }
    QueuePacket(context, context->SyntheticBytes, packet->Kind);
    return TRUE;
}

} // namespace

void InjectSyntheticPacket(DeviceContext* context, const UCHAR bytes[6], UCHAR kind) {
    SyntheticPacket packet{context, bytes, kind};
    if (context->InterruptObject != nullptr) {
        KeSynchronizeExecution(context->InterruptObject, InjectAtInterruptLevel, &packet);
        return;
    }
    // No interrupt object: the port driver sent no start information. The write then runs at
    // DISPATCH_LEVEL, and the interrupt hook can cut in between two ring entries, which costs at most
    // the one packet being written. The port driver sends its start information right after it
    // connects its interrupt, so on a normal stack this path is not taken.
    InjectAtInterruptLevel(&packet);
}

// ---- Entry point and dispatch ------------------------------------------------------------------

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    (void)registryPath;
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major) {
        driverObject->MajorFunction[major] = DispatchPassThrough;
    }
    driverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
    driverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driverObject->DriverExtension->AddDevice = AddDevice;
    driverObject->DriverUnload = DriverUnload;
    return STATUS_SUCCESS;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject) {
    PDEVICE_OBJECT filter = nullptr;
    NTSTATUS status = IoCreateDevice(driverObject, sizeof(DeviceContext), nullptr, FILE_DEVICE_MOUSE,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &filter);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    DeviceContext* context = static_cast<DeviceContext*>(filter->DeviceExtension);
    RtlZeroMemory(context, sizeof(DeviceContext));
    context->FilterSignature = kFilterSignature;
    context->SelfDevice = filter;
    context->Pdo = physicalDeviceObject;
    context->DriverObject = driverObject;

    for (ULONG slot = 0; slot < TimerSlotCount; ++slot) {
        KeInitializeTimer(&context->Timers[slot].Timer);
        KeInitializeDpc(&context->Timers[slot].Dpc, kTimerDpcRoutines[slot], context);
    }
    KeInitializeMutex(&context->CommandMutex, 0);
    IoInitializeRemoveLock(&context->RemoveLock, kRemoveLockTag, 0, 0);
    InitializeSignalDpc(context);
    SetContextStartingValues(context);

    PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(filter, physicalDeviceObject);
    if (lower == nullptr) {
        IoDeleteDevice(filter);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    context->LowerDevice = lower;
    IoInitializeDpcRequest(filter, DeviceDpcRoutine);
    filter->Flags |= lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE);
    filter->DeviceType = lower->DeviceType;
    filter->Characteristics = lower->Characteristics;
    filter->Flags &= ~DO_DEVICE_INITIALIZING;

    status = CreateControlDevice(context);
    if (!NT_SUCCESS(status)) {
        IoDetachDevice(lower);
        IoDeleteDevice(filter);
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DispatchPassThrough(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    return PassDownHeld(context, irp);
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    if (!EnterRequest(context, irp)) {
        return STATUS_DELETE_PENDING;
    }
    if (context->UpperConnectData.ClassService == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_STATE;
    } else {
        InterlockedIncrement(&context->EnableCount);
    }
    const NTSTATUS status = PassDown(context, irp);
    LeaveRequest(context, irp);
    return status;
}

NTSTATUS DispatchClose(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    if (!EnterRequest(context, irp)) {
        return STATUS_DELETE_PENDING;
    }
    InterlockedDecrement(&context->EnableCount);
    const NTSTATUS status = PassDown(context, irp);
    LeaveRequest(context, irp);
    return status;
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        ControlContext* control = ControlContextOf(deviceObject);
        if (control == nullptr) {
            return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
        }
        return ControlDeviceControl(control, irp);
    }
    return PassDownHeld(context, irp);
}

namespace {

NTSTATUS FilterInternalDeviceControl(DeviceContext* context, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    PVOID input = stack->Parameters.DeviceIoControl.Type3InputBuffer;

    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_MOUSE_CONNECT: {
        if (context->UpperConnectData.ClassService != nullptr) {
            return CompleteRequest(irp, STATUS_SHARING_VIOLATION);
        }
        if (inputLength < sizeof(CONNECT_DATA) || input == nullptr) {
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
        }
        PCONNECT_DATA connect = static_cast<PCONNECT_DATA>(input);
        context->UpperConnectData = *connect;
        connect->ClassDeviceObject = context->SelfDevice;
        connect->ClassService = reinterpret_cast<PVOID>(ServiceCallback);
        break;
    }
    case IOCTL_INTERNAL_MOUSE_DISCONNECT:
        return CompleteRequest(irp, STATUS_NOT_IMPLEMENTED);
    case IOCTL_INTERNAL_I8042_HOOK_MOUSE: {
        if (inputLength < sizeof(INTERNAL_I8042_HOOK_MOUSE) || input == nullptr) {
            return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
        }
        PINTERNAL_I8042_HOOK_MOUSE hook = static_cast<PINTERNAL_I8042_HOOK_MOUSE>(input);
        context->UpperIsrContext = hook->Context;
        hook->Context = context->SelfDevice;
        if (hook->IsrRoutine != nullptr) {
            context->UpperIsrHook = hook->IsrRoutine;
        }
        hook->IsrRoutine = IsrHook;
        context->IsrWritePort = hook->IsrWritePort;
        context->CallContext = hook->CallContext;
        context->QueueMousePacket = hook->QueueMousePacket;
        break;
    }
    case IOCTL_INTERNAL_I8042_MOUSE_START_INFORMATION:
        // Sent by the port driver once its interrupt is connected; the request goes on down.
        if (inputLength >= sizeof(INTERNAL_I8042_START_INFORMATION) && input != nullptr) {
            context->InterruptObject = static_cast<PINTERNAL_I8042_START_INFORMATION>(input)->InterruptObject;
        }
        break;
    default:
        break;
    }
    return PassDown(context, irp);
}

} // namespace

NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED);
    }
    if (!EnterRequest(context, irp)) {
        return STATUS_DELETE_PENDING;
    }
    const NTSTATUS status = FilterInternalDeviceControl(context, irp);
    LeaveRequest(context, irp);
    return status;
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED);
    }
    if (!EnterRequest(context, irp)) {
        return STATUS_DELETE_PENDING;
    }
    NTSTATUS status;
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
        status = StartDevice(context, irp);
        break;
    case IRP_MN_REMOVE_DEVICE:
        return RemoveDevice(context, irp); // gives up the remove lock and waits for the others
    case IRP_MN_SURPRISE_REMOVAL:
        status = SurpriseRemoval(context, irp);
        break;
    default:
        status = PassDown(context, irp);
        break;
    }
    LeaveRequest(context, irp);
    return status;
}

NTSTATUS DispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp) {
    DeviceContext* context = FilterContextOf(deviceObject);
    if (context == nullptr) {
        PoStartNextPowerIrp(irp);
        return CompleteRequest(irp, STATUS_SUCCESS);
    }
    if (!EnterRequest(context, irp, true)) {
        return STATUS_DELETE_PENDING;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
        SetDevicePowerState(context, static_cast<ULONG>(stack->Parameters.Power.State.DeviceState));
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = PoCallDriver(context->LowerDevice, irp);
    LeaveRequest(context, irp);
    return status;
}
