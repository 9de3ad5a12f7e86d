// The i8042 port driver, mouse side.
//
// Towards the filter above it, it behaves as the Windows port driver does: the class driver's
// connect request (rewritten by the filter on its way down) gives it the service callback it calls
// from its DPC; right after the connect it sends the hook request to the top of its own stack so
// that a filter can put its interrupt hook in; at START it connects its interrupt, tells the stack
// the interrupt object and resets the mouse.
//
// Every auxiliary byte goes first to the hook (if one is installed), with the port driver's
// MouseState and reset sub-state. When the hook keeps the byte (returns FALSE, or leaves
// ContinueProcessing at FALSE) the port driver does nothing more with it; otherwise the byte runs
// through the port driver's own state machine: during the reset by the sub-state the hook may have
// just changed, afterwards as 3-byte relative packets with MouseState as the byte index.
//
// The reset sequence: FF (ack, AA, id) -> F2 (ack, id) -> E8 03 -> F3 100 -> F4 -> MouseIdle.
// A filter that takes the reset answer as the acknowledgement of the sampling rate value (sub-state
// 31) thus skips the identification and the resolution steps and the mouse is enabled next.
//
// The ISR runs above DISPATCH_LEVEL: no waits beyond short stalls for the controller's input buffer.
// The packet queue is a fixed ring shared by the ISR (writer) and the DPC (reader); the DPC re-reads
// the count after every callback because the callback may itself run the clock (a filter that talks
// to the pad from its DPC) and so let the ISR add records.
#include "sim/stack/irp_sync.h"
#include "sim/stack/stack_drivers.h"

namespace sim::stack {
namespace {

constexpr ULONG kPortMagic = 0x74726F50; // "Port"
constexpr USHORT kDataPort = 0x60;
constexpr USHORT kStatusPort = 0x64;
constexpr UCHAR kStatusOutputFull = 0x01;
constexpr UCHAR kStatusInputFull = 0x02;
constexpr UCHAR kStatusAuxData = 0x20;
constexpr UCHAR kWriteToAux = 0xD4;
constexpr UCHAR kEnableAuxInterface = 0xA8;
constexpr UCHAR kAck = 0xFA;
constexpr UCHAR kResend = 0xFE;
constexpr UCHAR kError = 0xFC;
constexpr UCHAR kSelfTestPassed = 0xAA;
constexpr UCHAR kSampleRate = 100;
constexpr UCHAR kResolution = 3;
constexpr int kMaxResends = 3;
constexpr int kInputWaitPolls = 1000; // 1000 x 5 us
constexpr ULONG kInputWaitStallUs = 5;

struct PortExtension {
    ULONG Magic;
    PDEVICE_OBJECT Self;
    PDEVICE_OBJECT Pdo;
    PDEVICE_OBJECT Lower;
    bool Connected;
    CONNECT_DATA Connect;
    bool Hooked;
    INTERNAL_I8042_HOOK_MOUSE Hook;
    NTSTATUS HookStatus;
    bool Started;
    bool SurpriseRemoved;
    PKINTERRUPT Interrupt;
    PKINTERRUPT KeyboardInterrupt;
    UCHAR KeyboardLog[kPortKeyboardLogSize];
    int KeyboardCount;
    DEVICE_POWER_STATE PowerState;

    MOUSE_STATE MouseState;
    MOUSE_RESET_SUBSTATE ResetSubState;
    MOUSE_INPUT_DATA CurrentInput;
    OUTPUT_PACKET CurrentOutput;
    UCHAR Packet[3];
    UCHAR PreviousButtons;
    UCHAR LastSent;
    int Resends;
    UCHAR DeviceId;

    MOUSE_INPUT_DATA Queue[kPortQueueSize];
    int QueueHead;
    int QueueCount;
    KDPC Dpc;
    int RecordsPerBatch;

    PortStats Stats;
    PortIsrRecord Trace[kPortTraceSize];
    int TraceCount;
};

PortExtension* ExtensionOf(PDEVICE_OBJECT device) {
    if (device == nullptr || !km::DeviceExists(device) || device->DeviceExtension == nullptr) {
        return nullptr;
    }
    auto* ext = static_cast<PortExtension*>(device->DeviceExtension);
    return ext->Magic == kPortMagic ? ext : nullptr;
}

PUCHAR PortAddress(USHORT port) {
    return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port));
}

bool WaitInputEmpty(PortExtension* ext) {
    for (int i = 0; i < kInputWaitPolls; ++i) {
        if ((READ_PORT_UCHAR(PortAddress(kStatusPort)) & kStatusInputFull) == 0) {
            return true;
        }
        KeStallExecutionProcessor(kInputWaitStallUs);
    }
    ++ext->Stats.writeTimeouts;
    return false;
}

void WriteControllerCommand(PortExtension* ext, UCHAR command) {
    WaitInputEmpty(ext);
    WRITE_PORT_UCHAR(PortAddress(kStatusPort), command);
}

void WriteToMouse(PortExtension* ext, UCHAR value) {
    WriteControllerCommand(ext, kWriteToAux);
    WaitInputEmpty(ext);
    WRITE_PORT_UCHAR(PortAddress(kDataPort), value);
    ++ext->Stats.bytesToMouse;
}

// Sends one reset-sequence byte and names the reply expected next.
void SendResetByte(PortExtension* ext, UCHAR value, MOUSE_RESET_SUBSTATE next) {
    ext->ResetSubState = next;
    ext->LastSent = value;
    WriteToMouse(ext, value);
}

void StartReset(PortExtension* ext) {
    ext->MouseState = MouseResetting;
    ext->Resends = 0;
    ext->PreviousButtons = 0;
    ++ext->Stats.resetsStarted;
    SendResetByte(ext, 0xFF, ExpectingReset);
}

void AbandonReset(PortExtension* ext) {
    ++ext->Stats.resetsAbandoned;
    ext->MouseState = MouseIdle;
    ext->ResetSubState = ExpectingReset;
}

// True when the byte acknowledges the last command; a resend request repeats it (bounded), an error
// reply or too many resends abandon the reset. Any other byte is ignored.
bool Acknowledged(PortExtension* ext, UCHAR byte) {
    if (byte == kAck) {
        ext->Resends = 0;
        return true;
    }
    if (byte == kResend && ext->Resends < kMaxResends) {
        ++ext->Resends;
        WriteToMouse(ext, ext->LastSent);
    } else if (byte == kResend || byte == kError) {
        AbandonReset(ext);
    }
    return false;
}

void ProcessResetByte(PortExtension* ext, UCHAR byte) {
    switch (ext->ResetSubState) {
    case ExpectingReset:
        if (byte == kSelfTestPassed) {
            ext->ResetSubState = ExpectingResetId;
        } else if (byte != kAck) {
            Acknowledged(ext, byte);
        }
        break;
    case ExpectingResetId:
        ext->DeviceId = byte;
        SendResetByte(ext, 0xF2, ExpectingGetDeviceIdACK);
        break;
    case ExpectingGetDeviceIdACK:
        if (Acknowledged(ext, byte)) {
            ext->ResetSubState = ExpectingGetDeviceIdValue;
        }
        break;
    case ExpectingGetDeviceIdValue:
        ext->DeviceId = byte;
        SendResetByte(ext, 0xE8, ExpectingSetResolutionACK);
        break;
    case ExpectingSetResolutionACK:
        if (Acknowledged(ext, byte)) {
            SendResetByte(ext, kResolution, ExpectingSetResolutionValueACK);
        }
        break;
    case ExpectingSetResolutionValueACK:
        if (Acknowledged(ext, byte)) {
            SendResetByte(ext, 0xF3, ExpectingSetSamplingRateACK);
        }
        break;
    case ExpectingSetSamplingRateACK:
        if (Acknowledged(ext, byte)) {
            SendResetByte(ext, kSampleRate, ExpectingSetSamplingRateValueACK);
        }
        break;
    case ExpectingSetSamplingRateValueACK:
        if (Acknowledged(ext, byte)) {
            SendResetByte(ext, 0xF4, ExpectingEnableACK);
        }
        break;
    case ExpectingEnableACK:
        if (Acknowledged(ext, byte)) {
            ext->MouseState = MouseIdle;
            ext->ResetSubState = ExpectingReset;
            ++ext->Stats.resetsCompleted;
        }
        break;
    default:
        // A sub-state this port driver never enters (a hook may write any value): nothing to do.
        break;
    }
}

void QueueCurrentInput(PortExtension* ext) {
    if (ext->QueueCount >= kPortQueueSize) {
        ++ext->Stats.recordsDropped;
        return;
    }
    ext->Queue[(ext->QueueHead + ext->QueueCount) % kPortQueueSize] = ext->CurrentInput;
    ++ext->QueueCount;
    ++ext->Stats.recordsQueued;
    KeInsertQueueDpc(&ext->Dpc, nullptr, nullptr);
}

void BuildRelativeInput(PortExtension* ext) {
    const UCHAR status = ext->Packet[0];
    const LONG dx = static_cast<LONG>(ext->Packet[1]) - ((status & 0x10) != 0 ? 256 : 0);
    const LONG dy = static_cast<LONG>(ext->Packet[2]) - ((status & 0x20) != 0 ? 256 : 0);
    const UCHAR buttons = status & 0x07;
    const UCHAR changed = buttons ^ ext->PreviousButtons;
    USHORT flags = 0;
    if ((changed & 0x01) != 0) {
        flags |= (buttons & 0x01) != 0 ? MOUSE_LEFT_BUTTON_DOWN : MOUSE_LEFT_BUTTON_UP;
    }
    if ((changed & 0x02) != 0) {
        flags |= (buttons & 0x02) != 0 ? MOUSE_RIGHT_BUTTON_DOWN : MOUSE_RIGHT_BUTTON_UP;
    }
    if ((changed & 0x04) != 0) {
        flags |= (buttons & 0x04) != 0 ? MOUSE_MIDDLE_BUTTON_DOWN : MOUSE_MIDDLE_BUTTON_UP;
    }
    ext->PreviousButtons = buttons;
    RtlZeroMemory(&ext->CurrentInput, sizeof(ext->CurrentInput));
    ext->CurrentInput.Flags = MOUSE_MOVE_RELATIVE;
    ext->CurrentInput.ButtonFlags = flags;
    ext->CurrentInput.RawButtons = buttons;
    ext->CurrentInput.LastX = dx;
    ext->CurrentInput.LastY = -dy; // the mouse counts up, the screen down
    ++ext->Stats.packetsBuilt;
}

void ProcessByte(PortExtension* ext, UCHAR byte) {
    switch (ext->MouseState) {
    case MouseResetting:
        ProcessResetByte(ext, byte);
        break;
    case XMovement:
        if (ext->Packet[0] == kSelfTestPassed && byte == 0x00) {
            // AA 00 while running: the mouse has reset itself. Take up the reset sequence after
            // the reset answer so that the mouse is enabled again.
            ++ext->Stats.resetsDetected;
            ext->MouseState = MouseResetting;
            ext->ResetSubState = ExpectingResetId;
            ext->Resends = 0;
            ext->PreviousButtons = 0;
            ProcessResetByte(ext, byte);
            break;
        }
        ext->Packet[1] = byte;
        ext->MouseState = YMovement;
        break;
    case YMovement:
        ext->Packet[2] = byte;
        BuildRelativeInput(ext);
        QueueCurrentInput(ext);
        ext->MouseState = MouseIdle;
        break;
    default:
        // MouseIdle, and any value a hook left that is no byte index of a 3-byte packet: the byte
        // starts a packet when it has the always-one bit of a status byte.
        ext->MouseState = MouseIdle;
        if ((byte & 0x08) != 0) {
            ext->Packet[0] = byte;
            ext->MouseState = XMovement;
        }
        break;
    }
}

BOOLEAN PortIsr(PortExtension* ext) {
    const UCHAR status = READ_PORT_UCHAR(PortAddress(kStatusPort));
    if ((status & kStatusOutputFull) == 0 || (status & kStatusAuxData) == 0) {
        return FALSE; // nothing for the mouse side
    }
    UCHAR byte = READ_PORT_UCHAR(PortAddress(kDataPort));
    ++ext->Stats.isrCalls;

    PortIsrRecord record{};
    record.time = vclock::Now();
    record.status = status;
    record.byteIn = byte;
    record.stateBefore = ext->MouseState;
    record.subStateBefore = ext->ResetSubState;

    bool process = true;
    if (ext->Hook.IsrRoutine != nullptr) {
        BOOLEAN continueProcessing = FALSE;
        ++ext->Stats.hookCalls;
        const BOOLEAN result =
            ext->Hook.IsrRoutine(ext->Hook.Context, &ext->CurrentInput, &ext->CurrentOutput, status, &byte,
                                 &continueProcessing, &ext->MouseState, &ext->ResetSubState);
        record.hookCalled = TRUE;
        record.hookResult = result;
        record.continueProcessing = continueProcessing;
        process = result != FALSE && continueProcessing != FALSE;
    }
    if (process) {
        ProcessByte(ext, byte);
    }
    record.byteOut = byte;
    record.processed = process ? TRUE : FALSE;
    record.stateAfter = ext->MouseState;
    record.subStateAfter = ext->ResetSubState;
    ext->Trace[ext->TraceCount % kPortTraceSize] = record;
    ++ext->TraceCount;
    return TRUE;
}

// The keyboard side's service routine: a byte without the aux bit is the keyboard's; it goes to the
// keyboard class driver (here: the log).
BOOLEAN PortKeyboardIsr(PortExtension* ext) {
    const UCHAR status = READ_PORT_UCHAR(PortAddress(kStatusPort));
    if ((status & kStatusOutputFull) == 0 || (status & kStatusAuxData) != 0) {
        return FALSE;
    }
    const UCHAR byte = READ_PORT_UCHAR(PortAddress(kDataPort));
    if (ext->KeyboardCount < kPortKeyboardLogSize) {
        ext->KeyboardLog[ext->KeyboardCount] = byte;
    }
    ++ext->KeyboardCount;
    ++ext->Stats.keyboardBytes;
    return TRUE;
}

// ---- Routines handed to the hook ---------------------------------------------------------------
VOID PortIsrWritePort(PVOID context, UCHAR value) {
    auto* ext = static_cast<PortExtension*>(context);
    if (ext == nullptr || ext->Magic != kPortMagic) {
        km::Fault("port driver: IsrWritePort called with a context that is not the port driver's");
        return;
    }
    WriteToMouse(ext, value);
}

[[gnu::cold, gnu::noinline]] void BadQueueMousePacket(bool foreignContext) {
    km::Fault(foreignContext
                  ? "port driver: QueueMousePacket called with a context that is not the port driver's"
                  : "port driver: QueueMousePacket called after the port driver stopped (surprise "
                    "removal or removal)");
}

VOID PortQueueMousePacket(PVOID context) {
    auto* ext = static_cast<PortExtension*>(context);
    if (ext == nullptr || ext->Magic != kPortMagic) {
        BadQueueMousePacket(true);
        return;
    }
    if (!ext->Started) {
        BadQueueMousePacket(false);
        return;
    }
    QueueCurrentInput(ext);
}

// ---- DPC: batches to the connected service callback ---------------------------------------------
VOID PortDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* ext = static_cast<PortExtension*>(context);
    while (ext->QueueCount > 0) {
        if (!ext->Connected || ext->Connect.ClassService == nullptr) {
            ext->QueueHead = (ext->QueueHead + ext->QueueCount) % kPortQueueSize;
            ext->QueueCount = 0;
            return;
        }
        int count = ext->QueueCount;
        const int contiguous = kPortQueueSize - ext->QueueHead;
        if (count > contiguous) {
            count = contiguous;
        }
        if (count > ext->RecordsPerBatch) {
            count = ext->RecordsPerBatch;
        }
        MOUSE_INPUT_DATA* start = &ext->Queue[ext->QueueHead];
        ULONG consumed = 0;
        auto callback = reinterpret_cast<PSERVICE_CALLBACK_ROUTINE>(ext->Connect.ClassService);
        ++ext->Stats.callbackCalls;
        callback(ext->Connect.ClassDeviceObject, start, start + count, &consumed);
        if (consumed == 0) {
            return; // the callback took nothing: keep the records for the next DPC
        }
        if (consumed > static_cast<ULONG>(count)) {
            consumed = static_cast<ULONG>(count);
        }
        ext->QueueHead = (ext->QueueHead + static_cast<int>(consumed)) % kPortQueueSize;
        ext->QueueCount -= static_cast<int>(consumed);
    }
}

// ---- Dispatch ----------------------------------------------------------------------------------
NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

void SendHookRequest(PortExtension* ext) {
    INTERNAL_I8042_HOOK_MOUSE hook{};
    hook.Context = nullptr;
    hook.IsrRoutine = nullptr;
    hook.IsrWritePort = PortIsrWritePort;
    hook.QueueMousePacket = PortQueueMousePacket;
    hook.CallContext = ext;
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(ext->Self);
    ext->HookStatus = SendInternalIoctl(top, IOCTL_INTERNAL_I8042_HOOK_MOUSE, &hook, sizeof(hook));
    ObDereferenceObject(top);
    if (NT_SUCCESS(ext->HookStatus)) {
        ext->Hook = hook;
        // The routines that serve the hook stay the port driver's whatever came back.
        ext->Hook.IsrWritePort = PortIsrWritePort;
        ext->Hook.QueueMousePacket = PortQueueMousePacket;
        ext->Hook.CallContext = ext;
        ext->Hooked = true;
    }
}

NTSTATUS PortInternalIoctl(PDEVICE_OBJECT device, PIRP irp) {
    PortExtension* ext = ExtensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_MOUSE_CONNECT: {
        if (ext->Connected) {
            return Complete(irp, STATUS_SHARING_VIOLATION);
        }
        auto* data = static_cast<CONNECT_DATA*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
        if (data == nullptr || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(CONNECT_DATA)) {
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        ext->Connect = *data;
        ext->Connected = true;
        SendHookRequest(ext);
        return Complete(irp, STATUS_SUCCESS);
    }
    case IOCTL_INTERNAL_MOUSE_DISCONNECT:
        return Complete(irp, STATUS_NOT_IMPLEMENTED);
    case IOCTL_INTERNAL_I8042_HOOK_MOUSE: // our own request, back at the bottom
    case IOCTL_INTERNAL_I8042_MOUSE_START_INFORMATION:
        return Complete(irp, STATUS_SUCCESS);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

void StartDevice(PortExtension* ext) {
    // The controller is the port driver's from here until it stops.
    km::ClaimPorts();
    if (ext->Interrupt == nullptr) {
        ext->Interrupt = km::ConnectInterrupt([ext]() { return PortIsr(ext); }, kPortInterruptIrql);
    }
    if (ext->KeyboardInterrupt == nullptr) {
        ext->KeyboardInterrupt =
            km::ConnectInterrupt([ext]() { return PortKeyboardIsr(ext); }, kPortInterruptIrql);
    }
    WriteControllerCommand(ext, kEnableAuxInterface);
    ext->Started = true;
    ext->PowerState = PowerDeviceD0;

    INTERNAL_I8042_START_INFORMATION info{};
    info.Size = sizeof(info);
    info.InterruptObject = ext->Interrupt;
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(ext->Self);
    SendInternalIoctl(top, IOCTL_INTERNAL_I8042_MOUSE_START_INFORMATION, &info, sizeof(info));
    ObDereferenceObject(top);

    StartReset(ext);
}

void StopDevice(PortExtension* ext) {
    if (ext->Interrupt != nullptr) {
        km::DisconnectInterrupt(ext->Interrupt);
        ext->Interrupt = nullptr;
    }
    if (ext->KeyboardInterrupt != nullptr) {
        km::DisconnectInterrupt(ext->KeyboardInterrupt);
        ext->KeyboardInterrupt = nullptr;
    }
    KeRemoveQueueDpc(&ext->Dpc);
    if (ext->Started) {
        km::ReleasePorts();
    }
    ext->Started = false;
}

NTSTATUS PortPnp(PDEVICE_OBJECT device, PIRP irp) {
    PortExtension* ext = ExtensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The bus driver starts the device first; the port driver then takes the hardware.
        NTSTATUS status = ForwardAndWait(ext->Lower, irp);
        if (NT_SUCCESS(status)) {
            StartDevice(ext);
        }
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    case IRP_MN_SURPRISE_REMOVAL:
        ext->SurpriseRemoved = true;
        StopDevice(ext);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(ext->Lower, irp);
    case IRP_MN_REMOVE_DEVICE: {
        StopDevice(ext);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = IoCallDriver(ext->Lower, irp);
        IoDetachDevice(ext->Lower);
        ext->Magic = 0;
        IoDeleteDevice(device);
        return status;
    }
    default:
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(ext->Lower, irp);
    }
}

NTSTATUS PortPower(PDEVICE_OBJECT device, PIRP irp) {
    PortExtension* ext = ExtensionOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
        const DEVICE_POWER_STATE next = stack->Parameters.Power.State.DeviceState;
        const DEVICE_POWER_STATE previous = ext->PowerState;
        if (next == PowerDeviceD0 && previous != PowerDeviceD0) {
            // Powering up: the bus first, then the mouse lost its state and is reset.
            PoStartNextPowerIrp(irp);
            NTSTATUS status = ForwardPowerAndWait(ext->Lower, irp);
            ext->PowerState = PowerDeviceD0;
            if (NT_SUCCESS(status) && ext->Started) {
                StartReset(ext);
            }
            irp->IoStatus.Status = status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        }
        ext->PowerState = next;
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->Lower, irp);
}

NTSTATUS PortCreateClose(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS PortUnsupported(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS PortAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(PortExtension), nullptr, FILE_DEVICE_8042_PORT, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    auto* ext = static_cast<PortExtension*>(fdo->DeviceExtension);
    RtlZeroMemory(ext, sizeof(*ext));
    ext->Magic = kPortMagic;
    ext->Self = fdo;
    ext->Pdo = pdo;
    ext->PowerState = PowerDeviceD0;
    ext->MouseState = MouseIdle;
    ext->ResetSubState = ExpectingReset;
    ext->RecordsPerBatch = 1;
    ext->CurrentOutput.State = Idle;
    KeInitializeDpc(&ext->Dpc, PortDpc, ext);
    ext->Lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (ext->Lower == nullptr) {
        ext->Magic = 0;
        IoDeleteDevice(fdo);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    fdo->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
    fdo->Flags &= ~static_cast<ULONG>(DO_DEVICE_INITIALIZING);
    return STATUS_SUCCESS;
}

VOID PortUnload(PDRIVER_OBJECT) {}

} // namespace

NTSTATUS PortDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) {
        driver->MajorFunction[i] = PortUnsupported;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = PortCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = PortCreateClose;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = PortInternalIoctl;
    driver->MajorFunction[IRP_MJ_PNP] = PortPnp;
    driver->MajorFunction[IRP_MJ_POWER] = PortPower;
    driver->DriverExtension->AddDevice = PortAddDevice;
    driver->DriverUnload = PortUnload;
    return STATUS_SUCCESS;
}

bool IsPortDevice(PDEVICE_OBJECT device) {
    return ExtensionOf(device) != nullptr;
}

PortView PortState(PDEVICE_OBJECT fdo) {
    PortView view{};
    if (const PortExtension* ext = ExtensionOf(fdo)) {
        view.connected = ext->Connected;
        view.connect = ext->Connect;
        view.hooked = ext->Hooked;
        view.hook = ext->Hook;
        view.hookStatus = ext->HookStatus;
        view.started = ext->Started;
        view.interruptConnected = ext->Interrupt != nullptr;
        view.interrupt = ext->Interrupt;
        view.mouseState = ext->MouseState;
        view.resetSubState = ext->ResetSubState;
        view.deviceId = ext->DeviceId;
        view.powerState = ext->PowerState;
        view.stats = ext->Stats;
    }
    return view;
}

PKINTERRUPT PortInterrupt(PDEVICE_OBJECT fdo) {
    const PortExtension* ext = ExtensionOf(fdo);
    return ext != nullptr ? ext->Interrupt : nullptr;
}

PKINTERRUPT PortKeyboardInterrupt(PDEVICE_OBJECT fdo) {
    const PortExtension* ext = ExtensionOf(fdo);
    return ext != nullptr ? ext->KeyboardInterrupt : nullptr;
}

std::vector<UCHAR> PortKeyboardBytes(PDEVICE_OBJECT fdo) {
    const PortExtension* ext = ExtensionOf(fdo);
    if (ext == nullptr) {
        return {};
    }
    const int count = ext->KeyboardCount < kPortKeyboardLogSize ? ext->KeyboardCount : kPortKeyboardLogSize;
    return std::vector<UCHAR>(ext->KeyboardLog, ext->KeyboardLog + count);
}

void PortSetRecordsPerBatch(PDEVICE_OBJECT fdo, int records) {
    if (PortExtension* ext = ExtensionOf(fdo)) {
        ext->RecordsPerBatch = records < 1 ? 1 : (records > kPortQueueSize ? kPortQueueSize : records);
    }
}

int PortTraceCount(PDEVICE_OBJECT fdo) {
    const PortExtension* ext = ExtensionOf(fdo);
    return ext != nullptr ? ext->TraceCount : 0;
}

const PortIsrRecord* PortTraceAt(PDEVICE_OBJECT fdo, int index) {
    const PortExtension* ext = ExtensionOf(fdo);
    if (ext == nullptr || index < 0 || index >= ext->TraceCount || index < ext->TraceCount - kPortTraceSize) {
        return nullptr;
    }
    return &ext->Trace[index % kPortTraceSize];
}

} // namespace sim::stack
