// The driver's named events (gesture, scroll and Solvane groups).
#pragma once

#include "driver/device_context.h"

// Sets Solvane event `number` (1-based) when the group is switched on and the event is open.
// STATUS_UNSUCCESSFUL for a number outside the group.
NTSTATUS SignalSolvaneEvent(DeviceContext* context, ULONG number);

// Clears, closes and forgets every opened event of the three groups (device removal).
void CloseEventGroups(DeviceContext* context);
