// The driver's named events.
//
// Each group holds the event objects and handles that the control channel opened by name; user mode
// created the events and waits on them. An entry is empty until its group is opened and lives until
// device removal, which clears the event, closes the handle and forgets the object. Signals come at
// DISPATCH_LEVEL (service callback, timer DPCs) and from the work item; reading the state and then
// setting it is not atomic, which at worst sets an event that another signal just set.
#include "driver/events.h"

namespace {

void SetIfClear(PKEVENT event) {
    if (event != nullptr && KeReadStateEvent(event) == 0) {
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    }
}

void CloseGroup(PKEVENT* events, HANDLE* handles, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        if (events[i] == nullptr) {
            continue;
        }
        KeClearEvent(events[i]);
        if (handles[i] != nullptr) {
            ZwClose(handles[i]);
        }
        events[i] = nullptr;
        handles[i] = nullptr;
    }
}

} // namespace

NTSTATUS SignalSolvaneEvent(DeviceContext* context, ULONG number) {
    if (context->SolvaneEventsEnabled == 0) {
        return STATUS_SUCCESS;
    }
    if (number == 0 || number > kSolvaneEventCount) {
        return STATUS_UNSUCCESSFUL;
    }
    SetIfClear(context->SolvaneEvents[number - 1]);
    return STATUS_SUCCESS;
}

void CloseEventGroups(DeviceContext* context) {
    CloseGroup(context->GestureEvents, context->GestureEventHandles, kGestureEventCount);
    CloseGroup(context->ScrollEvents, context->ScrollEventHandles, kScrollEventCount);
    CloseGroup(context->SolvaneEvents, context->SolvaneEventHandles, kSolvaneEventCount);
}
