// The filter's class service callback.
//
// The port driver's DPC calls it at DISPATCH_LEVEL with the records it queued, one per packet that
// the interrupt hook put into the PacketRing. The records carry no packet data: the handler of the
// served model reads the newest packet from the ring and rewrites the first record of the batch in
// place; the rest of the batch goes to the class driver as it came.
//
// State: HeldButtons remembers each button-down that went up the stack until its button-up has
// followed, so that a release is never swallowed by the pad switch and is never exchanged into the
// other button's release. It lives across touches and is written only here, from the one DPC that
// calls the callback; no lock is taken. The switches read here (SwapButtons, EventsSuspended, the
// master enable bytes) are single bytes that the control channel writes at PASSIVE_LEVEL, and
// PoweredDown is written by the power dispatch; a record sees either the old or the new value.
//
// Hazards: the interrupt hook keeps filling the ring while this runs, and timer DPCs on other
// processors inject packets through it; nothing here may wait or allocate.
#include "driver/dispatch.h"

#include "driver/engine/engine.h"

namespace {

constexpr ULONG kHeldLeft = 1;
constexpr ULONG kHeldMiddle = 16;
constexpr ULONG kHeldRight = 4;

bool NoButtonHeld(const DeviceContext* context) {
    return context->HeldButtons[0] == 0 && context->HeldButtons[1] == 0 && context->HeldButtons[2] == 0;
}

// Left and right exchanged. A release is exchanged only when the exchanged press is the one held:
// a button pressed before the switch changed is released as it was pressed.
ULONG SwappedButtons(const DeviceContext* context, ULONG buttons) {
    switch (buttons) {
    case kLeftDown:
        return kRightDown;
    case kRightDown:
        return kLeftDown;
    case kLeftUp:
        return context->HeldButtons[2] != 0 ? ULONG{kRightUp} : buttons;
    case kRightUp:
        return context->HeldButtons[0] != 0 ? ULONG{kLeftUp} : buttons;
    case kRightDown | kRightUp:
        return kLeftDown | kLeftUp;
    case kLeftDown | kLeftUp:
        return kRightDown | kRightUp;
    default:
        return buttons;
    }
}

// The exchange switched off while an exchanged press is held: its release still goes up as the
// button that went down, or the class driver would keep that button down.
ULONG ReleaseAfterSwapOff(const DeviceContext* context, ULONG buttons) {
    if (buttons == kLeftUp && context->HeldButtons[0] == 0 && context->HeldButtons[2] != 0) {
        return kRightUp;
    }
    if (buttons == kRightUp && context->HeldButtons[2] == 0 && context->HeldButtons[0] != 0) {
        return kLeftUp;
    }
    return buttons;
}

// A press and its release in one record leave the bookkeeping as it was.
void TrackHeldButtons(DeviceContext* context, ULONG buttons) {
    ULONG* held = context->HeldButtons;
    if (buttons == kLeftUp && held[0] == kHeldLeft) {
        held[0] = 0;
    } else if (buttons == kMiddleUp && held[1] == kHeldMiddle) {
        held[1] = 0;
    } else if (buttons == kRightUp && held[2] == kHeldRight) {
        held[2] = 0;
    } else if (buttons == kLeftDown) {
        held[0] = kHeldLeft;
    } else if (buttons == kMiddleDown) {
        held[1] = kHeldMiddle;
    } else if (buttons == kRightDown) {
        held[2] = kHeldRight;
    }
}

} // namespace

ReportHandler SelectReportHandler(const DeviceContext* context) {
    // The device served is always the one on port 0.
    const PortDeviceInfo& port = context->Ports[0];
    if (port.ModelCode == 1 || port.ModelCode == 2) {
        return ReportHandlerForModel(port.ModelCode);
    }
    if (port.PortKind == ABSOLUTE_REPORT || port.PortKind == ABSOLUTE_REPORT_4BYTE) {
        return ReportHandlerForModel(port.ModelCode);
    }
    return nullptr;
}

void PostProcessReport(DeviceContext* context, PMOUSE_INPUT_DATA record) {
    if (context->PoweredDown == 1) {
        record->Buttons = 0;
    }
    if (ServedPortMasterEnable(context) == 0 || context->EventsSuspended == 1) {
        record->LastX = 0;
        record->LastY = 0;
        // A button that was down when the pad was switched off can still be released.
        if (NoButtonHeld(context)) {
            record->Buttons = 0;
        }
        record->Flags = 0;
    }
    if (context->SwapButtons == 1) {
        record->Buttons = SwappedButtons(context, record->Buttons);
    } else {
        record->Buttons = ReleaseAfterSwapOff(context, record->Buttons);
    }
    TrackHeldButtons(context, record->Buttons);
}

bool RouteReport(DeviceContext* context, PMOUSE_INPUT_DATA record, ReportHandler handler) {
    if (handler == nullptr || !handler(context, record)) {
        return false;
    }
    PostProcessReport(context, record);
    return true;
}

void DispatchBatch(DeviceContext* context, PVOID start, PVOID end, PVOID consumed, ReportHandler handler) {
    if (context->UpperConnectData.ClassService == nullptr) {
        return;
    }
    PMOUSE_INPUT_DATA first = static_cast<PMOUSE_INPUT_DATA>(start);
    if (first != nullptr && first < static_cast<PMOUSE_INPUT_DATA>(end)) {
        RouteReport(context, first, handler);
    }
    reinterpret_cast<PSERVICE_CALLBACK_ROUTINE>(context->UpperConnectData.ClassService)(
        context->UpperConnectData.ClassDeviceObject, start, end, consumed);
}

VOID ServiceCallback(PVOID deviceObject, PVOID start, PVOID end, PVOID consumed) {
    DeviceContext* context = FilterContextOf(static_cast<PDEVICE_OBJECT>(deviceObject));
    if (context == nullptr) {
        return;
    }
    // The port driver's DPC calls this at DISPATCH_LEVEL: the lock is taken without a level change.
    KeAcquireSpinLockAtDpcLevel(&context->ReportLock);
    DispatchBatch(context, start, end, consumed, SelectReportHandler(context));
    KeReleaseSpinLockFromDpcLevel(&context->ReportLock);
}

void ReleaseHeldButtons(DeviceContext* context) {
    KIRQL old;
    KeAcquireSpinLock(&context->ReportLock, &old);
    USHORT ups = 0;
    if (context->HeldButtons[0] != 0) {
        ups |= kLeftUp;
    }
    if (context->HeldButtons[1] != 0) {
        ups |= kMiddleUp;
    }
    if (context->HeldButtons[2] != 0) {
        ups |= kRightUp;
    }
    context->HeldButtons[0] = 0;
    context->HeldButtons[1] = 0;
    context->HeldButtons[2] = 0;
    ResetDrag(context);
    if (ups != 0 && context->UpperConnectData.ClassService != nullptr) {
        MOUSE_INPUT_DATA release;
        RtlZeroMemory(&release, sizeof(release));
        release.ButtonFlags = ups;
        ULONG consumed = 0;
        reinterpret_cast<PSERVICE_CALLBACK_ROUTINE>(context->UpperConnectData.ClassService)(
            context->UpperConnectData.ClassDeviceObject, &release, &release + 1, &consumed);
    }
    KeReleaseSpinLock(&context->ReportLock, old);
}
