// Synchronous IRP helpers shared by the driver models: forward the current IRP to the next lower
// driver and wait for it, or build an internal device-control request and send it.
#pragma once

#include "platform/kernel/wdm_host.h"

namespace sim::stack {

// Copies the current stack location to the next, sends the IRP to `lower` and waits until it comes
// back. The IRP is not completed: the caller completes it. Returns the lower drivers' status.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp);
// Same for power IRPs (PoCallDriver).
NTSTATUS ForwardPowerAndWait(PDEVICE_OBJECT lower, PIRP irp);

// Builds an IRP_MJ_INTERNAL_DEVICE_CONTROL request (METHOD_NEITHER: the buffer travels in
// Type3InputBuffer), sends it to `target`, waits for it and frees it.
NTSTATUS SendInternalIoctl(PDEVICE_OBJECT target, ULONG code, PVOID buffer, ULONG length);

} // namespace sim::stack
