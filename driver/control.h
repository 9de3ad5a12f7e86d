// The control device's command channel.
#pragma once

#include "driver/device_context.h"
#include "shared/command_buffer.h"

// IRP_MJ_DEVICE_CONTROL on the control device: checks code and sizes, runs the command on the
// system buffer under CommandMutex and completes the request.
NTSTATUS ControlDeviceControl(ControlContext* control, PIRP irp);
// Leaves the filter's record after a request (or the filter's own hold, at removal).
void LeaveFilter(ControlContext* control);

// Runs one command on a request buffer (results are written into it) and returns its status.
// PASSIVE_LEVEL; the caller holds CommandMutex.
NTSTATUS RunCommand(DeviceContext* context, zyr::CommandBuffer& buffer);

// The light command's register exchange (P[0], P[1]); R[0] is filled by RunCommand.
NTSTATUS RunLightCommand(DeviceContext* context, UCHAR mode, UCHAR bit);
