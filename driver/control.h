// The control device's command channel.
#pragma once

#include "driver/device_context.h"

// IRP_MJ_DEVICE_CONTROL on the control device; completes the request.
NTSTATUS ControlDeviceControl(ControlContext* control, PIRP irp);
