// The control device's command channel.
//
// User mode sends one fixed-size CommandBuffer per request through the one I/O control code; the
// command runs on the request's system buffer and the whole buffer goes back with its results.
// Requests arrive at PASSIVE_LEVEL in the caller's thread and are serialised by CommandMutex; the
// mutex is held until the request has been completed.
//
// Most commands only store bytes: the settings, the switches and the per-application selection are
// read without a lock by the interrupt hook, the service callback and the timer DPCs, so every
// store is a single byte (or a word the readers tolerate torn). The payload length byte comes from
// user mode and is never trusted: every copy is bounded by the payload area and by the record it
// writes into. The light command talks to the pad in an exchange of its own; it waits in sleeps
// for the controller (held by detection or an engine write) and for the pad's replies while holding
// the mutex, which is allowed at PASSIVE_LEVEL.
#include "driver/control.h"

#include "driver/events.h"
#include "driver/frame.h"
#include "driver/port_protocol.h"

namespace {

constexpr ULONG kTypingGuardTapsMilliseconds = 1000;
constexpr ULONG kTypingGuardGesturesMilliseconds = 1000;
constexpr ULONG kTypingGuardCoverMilliseconds = 400;

constexpr ULONG kSlowDownActiveIndex = zyr::kSlowDownActiveIndex;
constexpr ULONG kAuxSettingsCount = 4;
constexpr UCHAR kLightRegister = 0x26;
constexpr UCHAR kLightRegisterOn = 0x80;
constexpr UCHAR kModeRegister = 0x11;
constexpr UCHAR kLightBit = 0x40;

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

bool LightModel(UCHAR model) {
    return model == 0x70 || model == 0x71 || model == 0x72;
}

// The last payload byte P[N - 1] of the one-switch commands; false when N is 0 (nothing changes).
bool LastPayloadByte(const zyr::CommandBuffer& buffer, UCHAR* value) {
    const ULONG length = zyr::PayloadLengthOf(buffer);
    if (length == 0) {
        return false;
    }
    *value = zyr::PayloadByte(buffer, length - 1);
    return true;
}

void CopyPayload(const zyr::CommandBuffer& buffer, UCHAR* destination, ULONG count) {
    for (ULONG i = 0; i < count && i < zyr::kPayloadCapacity; ++i) {
        destination[i] = zyr::PayloadByte(buffer, i);
    }
}

void WriteDeviceReport(const DeviceContext* context, zyr::CommandBuffer& buffer) {
    namespace off = zyr::offset;
    zyr::WriteByte(buffer, off::ReportControllerMode, context->ControllerMode);
    zyr::WriteByte(buffer, off::ReportMultiplexed, context->Multiplexed);
    zyr::WriteU32(buffer, off::ReportActivePort, context->ActivePort);
    for (ULONG port = 0; port < kPortCount && port < zyr::kReportPortCount; ++port) {
        const PortDeviceInfo& info = context->Ports[port];
        zyr::WriteByte(buffer, off::ReportModelCode + port, info.ModelCode);
        zyr::WriteByte(buffer, off::ReportPresent + port, info.Present);
        zyr::WriteByte(buffer, off::ReportRockSwitch + port, 0);
        zyr::WriteByte(buffer, off::ReportSlaveDeviceType + port, 0);
        zyr::WriteByte(buffer, off::ReportCapabilityFlags + port, info.CapabilityFlags);
    }
}

void WriteDebugLog(DeviceContext* context, zyr::CommandBuffer& buffer) {
    // The buffer holds 2400 records; the count never exceeds the log, but it is not trusted.
    ULONG count = context->CommandLogCount;
    if (count > kCommandLogSize) {
        count = kCommandLogSize;
    }
    if (count > zyr::kLogRecordCapacity) {
        count = zyr::kLogRecordCapacity;
    }
    for (ULONG record = 0; record < count; ++record) {
        const CommandLogEntry& entry = context->CommandLog[record];
        zyr::WriteLogField(buffer, record, 0, entry.CommandStatus);
        zyr::WriteLogField(buffer, record, 1, entry.CommandByte);
        zyr::WriteLogField(buffer, record, 2, entry.DataStatus);
        zyr::WriteLogField(buffer, record, 3, entry.DataByte);
        zyr::WriteLogField(buffer, record, 4, 0);
        zyr::WriteLogField(buffer, record, 5, entry.Reply);
    }
    const PortDeviceInfo& active = ActivePortInfo(context);
    zyr::WriteU32(buffer, zyr::offset::LogCount, count);
    zyr::WriteU32(buffer, zyr::offset::LogPortKind, active.PortKind);
    zyr::WriteU32(buffer, zyr::offset::LogModeValue, active.ModeValue);
}

// Commands 3 and 15: device information by sub-code; command 15 knows sub-codes 1 to 3 only.
NTSTATUS ReadDeviceInfo(DeviceContext* context, zyr::CommandBuffer& buffer, bool allSubCodes) {
    const UCHAR subCode = zyr::SubCodeOf(buffer);
    const PortDeviceInfo& active = ActivePortInfo(context);
    switch (subCode) {
    case zyr::SubCapabilityFlags:
        zyr::SetResultByte(buffer, 0, active.CapabilityFlags);
        return STATUS_SUCCESS;
    case zyr::SubQuery1Reply:
        for (ULONG i = 0; i < 3; ++i) {
            zyr::SetResultByte(buffer, i, active.Query1Reply[i]);
        }
        return STATUS_SUCCESS;
    case zyr::SubQuery0Reply:
        for (ULONG i = 0; i < 3; ++i) {
            zyr::SetResultByte(buffer, i, active.Query0Reply[i]);
        }
        return STATUS_SUCCESS;
    default:
        break;
    }
    if (!allSubCodes) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    switch (subCode) {
    case zyr::SubDisplayFlags:
        for (ULONG n = 0; n < kCapabilityFlagCount && n < zyr::kDisplayFlagCount; ++n) {
            zyr::SetResultByte(buffer, n, context->SettingsBlock[kCapabilityFlagBase + n]);
        }
        zyr::SetResultLength(buffer, static_cast<UCHAR>(zyr::kDisplayFlagCount));
        return STATUS_SUCCESS;
    case zyr::SubDeviceReport:
        WriteDeviceReport(context, buffer);
        return STATUS_SUCCESS;
    case zyr::SubDebugLog:
        WriteDebugLog(context, buffer);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// Prefix-form write of one register inside an exchange of its own; the sequence's status. The
// controller must be held.
NTSTATUS ExchangeRegisterWrite(DeviceContext* context, ULONG port, UCHAR reg, UCHAR value, bool prefixForm) {
    NTSTATUS status = BeginExchange(context);
    if (NT_SUCCESS(status)) {
        if (prefixForm) {
            const UCHAR bytes[] = {0xF8, 0x11, 0xF8, reg, 0xF8, value, 0xE6};
            UCHAR reply[3] = {};
            ULONG replyCount = 0;
            status = SendSequence(context, port, bytes, sizeof(bytes), reply, &replyCount);
        } else {
            status = WriteRegister(context, port, reg, value);
        }
    }
    EndExchange(context);
    return status;
}

// Whether the light command has anything to send now: the pad is identified, has a light, and the
// request changes something. Looked at before the controller is taken (nothing to send: no wait)
// and again once it is held (a re-initialisation may have run meanwhile).
bool LightCommandSends(DeviceContext* context, UCHAR mode, UCHAR bit) {
    if (context->InitComplete != 1 || context->ActivePort >= kPortCount) {
        return false;
    }
    const PortDeviceInfo& info = context->Ports[context->ActivePort];
    if (!LightModel(info.ModelCode)) {
        return false;
    }
    switch (mode) {
    case zyr::LightOn:
    case zyr::LightOff:
        return true;
    case zyr::LightRegisterBit:
        return bit != ((info.RegisterWritten[1] & kLightBit) != 0 ? 1 : 0);
    default:
        return false;
    }
}

} // namespace

NTSTATUS RunLightCommand(DeviceContext* context, UCHAR mode, UCHAR bit) {
    if (!LightCommandSends(context, mode, bit)) {
        return STATUS_SUCCESS;
    }
    // Another exchange may hold the controller (detection in the work item, an engine write); wait
    // for it here, at PASSIVE_LEVEL, rather than talk through it.
    const NTSTATUS owned = AcquireController(context, kOwnerLight, kControllerWaitLight);
    if (!NT_SUCCESS(owned)) {
        return owned;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (LightCommandSends(context, mode, bit)) {
        const ULONG port = context->ActivePort;
        PortDeviceInfo& info = context->Ports[port];
        if (mode == zyr::LightRegisterBit) {
            UCHAR value = info.RegisterWritten[1]; // the register 0x11 value in force
            value = bit == 1 ? static_cast<UCHAR>(value | kLightBit) : static_cast<UCHAR>(value & ~kLightBit);
            status = ExchangeRegisterWrite(context, port, kModeRegister, value, false);
            if (NT_SUCCESS(status)) {
                info.RegisterWritten[1] = value;
            }
        } else {
            status = ExchangeRegisterWrite(context, port, kLightRegister,
                                           mode == zyr::LightOn ? kLightRegisterOn : 0, true);
        }
    }
    ReleaseController(context);
    return status;
}

NTSTATUS RunCommand(DeviceContext* context, zyr::CommandBuffer& buffer) {
    const UCHAR command = zyr::CommandOf(buffer);
    const ULONG length = zyr::PayloadLengthOf(buffer);
    UCHAR value = 0;

    // A length beyond the payload area would walk into the fields behind it; no sender does this.
    const bool lengthRead = command == zyr::CmdSetAuxSettings ||
                            (command >= zyr::CmdSwapButton && command <= zyr::CmdSmartMotionSlowDown);
    if (lengthRead && length > zyr::kPayloadCapacity) {
        return STATUS_INVALID_PARAMETER;
    }

    switch (command) {
    case zyr::CmdOpenGestureEvents:
        return OpenEventGroup(context, zyr::EventGroup::Gesture);
    case zyr::CmdOpenScrollEvents:
        return OpenEventGroup(context, zyr::EventGroup::Scroll);
    case zyr::CmdOpenSolvaneEvents:
        return OpenEventGroup(context, zyr::EventGroup::Solvane);
    case zyr::CmdReadDeviceInfo:
        return ReadDeviceInfo(context, buffer, true);
    case zyr::CmdSetMasterEnables:
        CopyPayload(buffer, &context->SettingsBlock[zyr::kMasterEnablesBase], zyr::kMasterEnablesLength);
        return STATUS_SUCCESS;
    case zyr::CmdSetSlaveEnables:
        CopyPayload(buffer, &context->SettingsBlock[zyr::kSlaveEnablesBase], zyr::kSlaveEnablesLength);
        return STATUS_SUCCESS;
    case zyr::CmdSetPadSettings:
        CopyPayload(buffer, &context->SettingsBlock[zyr::kPadSettingsBase], zyr::kPadSettingsLength);
        return STATUS_SUCCESS;
    case zyr::CmdSetAuxSettings:
        // The block ends at index 52: a longer payload is cut to it.
        CopyPayload(buffer, &context->SettingsBlock[zyr::kAuxSettingsBase],
                    length < kAuxSettingsCount ? length : kAuxSettingsCount);
        return STATUS_SUCCESS;
    case zyr::CmdDisableWhenType:
        context->TypingGuardTaps = 1;
        context->TypingGuardGestures = 1;
        context->TypingGuardCover = 1;
        StartTimerSlot(context, TypingGuardTapsTimer, kTypingGuardTapsMilliseconds);
        StartTimerSlot(context, TypingGuardGesturesTimer, kTypingGuardGesturesMilliseconds);
        StartTimerSlot(context, TypingGuardCoverTimer, kTypingGuardCoverMilliseconds);
        return STATUS_SUCCESS;
    case zyr::CmdSwapButton:
        if (LastPayloadByte(buffer, &value)) {
            context->SwapButtons = value;
        }
        return STATUS_SUCCESS;
    case zyr::CmdNotifyEnable:
        if (LastPayloadByte(buffer, &value)) {
            SetEventGroupsEnabled(context, value == 1 ? 1 : 0);
        }
        return STATUS_SUCCESS;
    case zyr::CmdDisableWhenUSBMouse:
        if (LastPayloadByte(buffer, &value)) {
            context->EventsSuspended = value == 1 ? 1 : 0;
        }
        return STATUS_SUCCESS;
    case zyr::CmdSmartMotionSlowDown:
        if (LastPayloadByte(buffer, &value)) {
            context->SettingsBlock[kSlowDownActiveIndex] = value == 1 ? 1 : 0;
        }
        return STATUS_SUCCESS;
    case zyr::CmdAPGestureSelect:
        if (length <= zyr::kAppGestureSwitchCount) {
            CopyPayload(buffer, context->AppGestureSwitches, sizeof(context->AppGestureSwitches));
        }
        return STATUS_SUCCESS;
    case zyr::CmdLightSetting:
        zyr::SetResultByte(buffer, 0, context->InitComplete);
        return RunLightCommand(context, zyr::PayloadByte(buffer, 0), zyr::PayloadByte(buffer, 1));
    case zyr::CmdABS_ModeSetting:
        return ReadDeviceInfo(context, buffer, false);
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

namespace {

// Enters the filter's record for one request; false once the filter is gone (or going).
bool EnterFilter(ControlContext* control) {
    InterlockedIncrement(&control->Requests);
    if (control->FilterGone != 0) {
        LeaveFilter(control);
        return false;
    }
    return true;
}

} // namespace

void LeaveFilter(ControlContext* control) {
    if (InterlockedDecrement(&control->Requests) == 0) {
        KeSetEvent(&control->RequestsDone, IO_NO_INCREMENT, FALSE);
    }
}

NTSTATUS ControlDeviceControl(ControlContext* control, PIRP irp) {
    if (control == nullptr) {
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    // The filter may have been removed while user mode still holds its handle: FilterDevice then
    // points at a freed device and must not be read.
    if (!EnterFilter(control)) {
        return Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
    }
    DeviceContext* context = FilterContextOf(control->FilterDevice);
    if (context == nullptr) {
        LeaveFilter(control);
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    // The filter's remove lock: removal waits for this request (a light exchange ends at once when
    // removal begins) before the port driver goes.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&context->RemoveLock, irp))) {
        LeaveFilter(control);
        return Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
    }
    KeWaitForSingleObject(&context->CommandMutex, Executive, KernelMode, FALSE, nullptr);

    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    PVOID systemBuffer = irp->AssociatedIrp.SystemBuffer;

    NTSTATUS status;
    ULONG_PTR information = 0;
    if (code != zyr::kCommandIoControlCode) {
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (inputLength != zyr::kCommandBufferSize || outputLength != zyr::kCommandBufferSize ||
               systemBuffer == nullptr) {
        status = STATUS_INVALID_BUFFER_SIZE;
    } else {
        status = RunCommand(context, *static_cast<zyr::CommandBuffer*>(systemBuffer));
        information = zyr::kCommandBufferSize;
    }
    Complete(irp, status, information);
    KeReleaseMutex(&context->CommandMutex, FALSE);
    IoReleaseRemoveLock(&context->RemoveLock, irp);
    LeaveFilter(control);
    return status;
}
