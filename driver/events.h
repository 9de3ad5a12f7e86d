// The driver's named events (gesture, scroll and Solvane groups).
#pragma once

#include "driver/device_context.h"
#include "shared/event_names.h"

// Opens every event of a group by its kernel name, keeping the object and the handle, and clears
// it. A repeated open first closes what the earlier open of the group left. An event that fails
// to open stays empty; the result is then STATUS_UNSUCCESSFUL, the others stay open.
NTSTATUS OpenEventGroup(DeviceContext* context, zyr::EventGroup group);

// Signal event `number` (1-based) of a group under the group's rules: success when the group is
// switched off or the rules hold the event back, STATUS_UNSUCCESSFUL for a number outside the
// group. An event that is still set is left alone.
NTSTATUS SignalGestureEvent(DeviceContext* context, ULONG number);
NTSTATUS SignalScrollEvent(DeviceContext* context, ULONG number);
NTSTATUS SignalSolvaneEvent(DeviceContext* context, ULONG number);

// The three switches at once (the enable command); switching on forgets the Solvane class memories.
void SetEventGroupsEnabled(DeviceContext* context, UCHAR enabled);

// Clears, closes and forgets every opened event of the three groups (device removal, after the
// DPCs have been flushed).
void CloseEventGroups(DeviceContext* context);

// Signals Solvane event `number` from a DPC, for callers at PASSIVE_LEVEL (the work item).
void InitializeSignalDpc(DeviceContext* context);
void RequestSolvaneSignal(DeviceContext* context, ULONG number);
