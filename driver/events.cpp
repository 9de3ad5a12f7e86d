// The driver's named events.
//
// Each group holds the event objects and handles that the control channel opened by name; user mode
// created the events and waits on them. An entry is empty until its group is opened and lives until
// device removal (or the next open of its group), which clears the event, closes the handle and
// forgets the object. Signals come at DISPATCH_LEVEL (service callback, timer DPCs) and from the work
// item; the switches and the Solvane memories are written by the control channel at PASSIVE_LEVEL
// without a lock. Reading the state and then setting it is not atomic, which at worst sets an event
// that another signal just set.
#include "driver/events.h"

#include "driver/dispatch.h"
#include "driver/frame.h"

namespace {

constexpr ULONG kAutoScrollMilliseconds = 200;

// Class of a Solvane event: 0 none (Detect_UI), 1 A (finger states), 2 B (buttons), 3 C (edge
// scroll); the memory of class c is LastSolvaneEvent[c - 1].
constexpr ULONG SolvaneClass(ULONG number) {
    if (number >= zyr::ZYRSolvane_Finger1_0 && number <= zyr::ZYRSolvane_Finger0) {
        return 1;
    }
    if (number >= zyr::ZYRSolvane_Button_Left && number <= zyr::ZYRSolvane_Button_Release) {
        return 2;
    }
    if (number >= zyr::ZYRSolvane_EdgeScroll_V_In && number <= zyr::ZYRSolvane_EdgeScroll_Out) {
        return 3;
    }
    return 0;
}

// The class of every event number (index 0 unused), so that a signal looks it up with one load.
struct SolvaneClassTable {
    UCHAR Class[kSolvaneEventCount + 1];
};

constexpr SolvaneClassTable BuildSolvaneClassTable() {
    SolvaneClassTable table{};
    for (ULONG number = 0; number <= kSolvaneEventCount; ++number) {
        table.Class[number] = static_cast<UCHAR>(SolvaneClass(number));
    }
    return table;
}

constexpr SolvaneClassTable kSolvaneClass = BuildSolvaneClassTable();

// Sets the event unless it is empty or still set; true when it was set now. Out of line: the
// signals mostly end before it (the same state again, the group off).
[[gnu::noinline]] bool SetIfClear(PKEVENT event) {
    if (event == nullptr || KeReadStateEvent(event) != 0) {
        return false;
    }
    KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    return true;
}

// Clears and closes the events and handles of a group already taken out of the context.
void ReleaseEvents(PKEVENT* events, HANDLE* handles, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        if (events[i] != nullptr) {
            KeClearEvent(events[i]);
        }
        if (handles[i] != nullptr) {
            ZwClose(handles[i]);
        }
    }
}

// The entry is forgotten before its handle is closed, so that a signal cannot pick up an object
// whose last reference is going away. The caller makes sure no DPC still holds one (removal has
// flushed them).
void CloseGroup(PKEVENT* events, HANDLE* handles, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        PKEVENT event = events[i];
        HANDLE handle = handles[i];
        events[i] = nullptr;
        handles[i] = nullptr;
        ReleaseEvents(&event, &handle, 1);
    }
}

VOID SignalDpcRoutine(PKDPC, PVOID deferredContext, PVOID, PVOID) {
    DeviceContext* context = static_cast<DeviceContext*>(deferredContext);
    const LONG pending = InterlockedExchange(&context->PendingSolvaneSignals, 0);
    for (ULONG number = 1; number <= kSolvaneEventCount && number < 31; ++number) {
        if ((pending & (1L << number)) != 0) {
            SignalSolvaneEvent(context, number);
        }
    }
}

// The pad switch of the served port (always on while no touchpad is identified, as for the reports).
bool PadSwitchedOn(const DeviceContext* context) {
    return ServedPortMasterEnable(context) == 1;
}

struct GroupArrays {
    PKEVENT* Events;
    HANDLE* Handles;
    ULONG Count;
};

bool ArraysOf(DeviceContext* context, zyr::EventGroup group, GroupArrays* out) {
    switch (group) {
    case zyr::EventGroup::Gesture:
        *out = {context->GestureEvents, context->GestureEventHandles, kGestureEventCount};
        return true;
    case zyr::EventGroup::Scroll:
        *out = {context->ScrollEvents, context->ScrollEventHandles, kScrollEventCount};
        return true;
    case zyr::EventGroup::Solvane:
        *out = {context->SolvaneEvents, context->SolvaneEventHandles, kSolvaneEventCount};
        return true;
    }
    return false;
}

} // namespace

NTSTATUS OpenEventGroup(DeviceContext* context, zyr::EventGroup group) {
    GroupArrays arrays;
    if (!ArraysOf(context, group, &arrays)) {
        return STATUS_UNSUCCESSFUL;
    }
    // Release what an earlier open of the group holds, so that its handles do not leak. A DPC on
    // another processor may be setting one of those events right now: the entries are emptied first,
    // then the DPCs are waited for, and only then are the old events released.
    PKEVENT oldEvents[kScrollEventCount] = {};
    HANDLE oldHandles[kScrollEventCount] = {};
    bool anyOld = false;
    for (ULONG i = 0; i < arrays.Count && i < kScrollEventCount; ++i) {
        oldEvents[i] = arrays.Events[i];
        oldHandles[i] = arrays.Handles[i];
        arrays.Events[i] = nullptr;
        arrays.Handles[i] = nullptr;
        anyOld = anyOld || oldEvents[i] != nullptr || oldHandles[i] != nullptr;
    }
    if (anyOld) {
        KeFlushQueuedDpcs();
        ReleaseEvents(oldEvents, oldHandles,
                      arrays.Count < kScrollEventCount ? arrays.Count : kScrollEventCount);
    }

    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG i = 0; i < arrays.Count; ++i) {
        WCHAR name[zyr::kKernelEventNameCapacity];
        if (zyr::BuildKernelEventName(group, i + 1, name, zyr::kKernelEventNameCapacity) == 0) {
            status = STATUS_UNSUCCESSFUL;
            continue;
        }
        UNICODE_STRING unicodeName;
        RtlInitUnicodeString(&unicodeName, name);
        HANDLE handle = nullptr;
        PKEVENT event = IoCreateNotificationEvent(&unicodeName, &handle);
        if (event == nullptr) {
            status = STATUS_UNSUCCESSFUL;
            continue;
        }
        KeClearEvent(event);
        arrays.Events[i] = event;
        arrays.Handles[i] = handle;
    }
    return status;
}

NTSTATUS SignalGestureEvent(DeviceContext* context, ULONG number) {
    if (context->GestureEventsEnabled == 0) {
        return STATUS_SUCCESS;
    }
    if (number == 0 || number > kGestureEventCount) {
        return STATUS_UNSUCCESSFUL;
    }
    switch (number) {
    case zyr::ZYRGesture_Fastkey_Down_Left:
    case zyr::ZYRGesture_Fastkey_Down_Right:
    case zyr::ZYRGesture_Fastkey_Down_Release:
    case zyr::ZYRGesture_Auto_Scroll_End:
        // These end something user mode started; they pass even while the pad is off.
        SetIfClear(context->GestureEvents[number - 1]);
        return STATUS_SUCCESS;
    default:
        break;
    }
    if (context->EventsSuspended != 1 && PadSwitchedOn(context)) {
        SetIfClear(context->GestureEvents[number - 1]);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SignalScrollEvent(DeviceContext* context, ULONG number) {
    if (context->ScrollEventsEnabled == 0) {
        return STATUS_SUCCESS;
    }
    if (number == 0 || number > kScrollEventCount) {
        return STATUS_UNSUCCESSFUL;
    }
    if (context->EventsSuspended == 1 || !PadSwitchedOn(context)) {
        return STATUS_SUCCESS;
    }
    PKEVENT event = context->ScrollEvents[number - 1];
    if (event != nullptr && KeReadStateEvent(event) != 0) {
        return STATUS_SUCCESS; // still set from an earlier step: nothing more
    }
    // An empty entry (its open failed) sets nothing, but the finish still arms auto scroll.
    SetIfClear(event);
    if (number == zyr::ZYRScroll_Finish_Two_Finger || number == zyr::ZYRScroll_Finish_Edge) {
        const UCHAR autoScrollSetting =
            context->SettingsBlock[number == zyr::ZYRScroll_Finish_Two_Finger
                                       ? zyr::PadSettingIndex(zyr::Pad_SC_AutoScroll_Enable)
                                       : zyr::PadSettingIndex(zyr::Pad_EGS_AutoScroll_Enable)];
        if (autoScrollSetting != 0) {
            context->Scroll.AutoScrollArmed = 1;
        }
        StartTimerSlot(context, AutoScrollTimer, kAutoScrollMilliseconds);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SignalSolvaneEvent(DeviceContext* context, ULONG number) {
    if (context->SolvaneEventsEnabled == 0) {
        return STATUS_SUCCESS;
    }
    if (number == 0 || number > kSolvaneEventCount) {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG eventClass = kSolvaneClass.Class[number];
    if (eventClass != 0) {
        if (number == zyr::ZYRSolvane_Finger0) {
            context->LastSolvaneEvent[2] = 0; // no finger also forgets the edge-scroll state
        }
        if (context->LastSolvaneEvent[eventClass - 1] == number) {
            return STATUS_SUCCESS;
        }
        context->LastSolvaneEvent[eventClass - 1] = number;
    }
    SetIfClear(context->SolvaneEvents[number - 1]);
    return STATUS_SUCCESS;
}

void SetEventGroupsEnabled(DeviceContext* context, UCHAR enabled) {
    context->GestureEventsEnabled = enabled;
    context->ScrollEventsEnabled = enabled;
    context->SolvaneEventsEnabled = enabled;
    if (enabled == 1) {
        context->LastSolvaneEvent[0] = 0;
        context->LastSolvaneEvent[1] = 0;
        context->LastSolvaneEvent[2] = 0;
    }
}

void InitializeSignalDpc(DeviceContext* context) {
    KeInitializeDpc(&context->SignalDpc, SignalDpcRoutine, context);
}

void RequestSolvaneSignal(DeviceContext* context, ULONG number) {
    if (number == 0 || number > kSolvaneEventCount || number >= 31 || context->RemovalBegun != 0) {
        return;
    }
    LONG seen = context->PendingSolvaneSignals;
    for (;;) {
        const LONG previous =
            InterlockedCompareExchange(&context->PendingSolvaneSignals, seen | (1L << number), seen);
        if (previous == seen) {
            break;
        }
        seen = previous;
    }
    KeInsertQueueDpc(&context->SignalDpc, nullptr, nullptr);
}

void CloseEventGroups(DeviceContext* context) {
    CloseGroup(context->GestureEvents, context->GestureEventHandles, kGestureEventCount);
    CloseGroup(context->ScrollEvents, context->ScrollEventHandles, kScrollEventCount);
    CloseGroup(context->SolvaneEvents, context->SolvaneEventHandles, kSolvaneEventCount);
}
