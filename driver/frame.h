// The driver frame: entry point, dispatch routines, AddDevice, Plug and Play, power, timers and the
// work item.
#pragma once

#include "driver/device_context.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
NTSTATUS DispatchPassThrough(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp);

// (Re)starts a timer slot with a relative due time; a running slot gets the new due time.
void StartTimerSlot(DeviceContext* context, TimerSlotId slot, ULONG milliseconds);
void CancelTimerSlot(DeviceContext* context, TimerSlotId slot);

// Asks the work item to run InitializeDevice and/or ReinitializeDevice (kWork* bits). Requests
// that arrive while the work item is queued or running are merged and run once it is free; before
// the work item exists (device not started yet) they wait for the start.
void RequestWork(DeviceContext* context, LONG work);

// Injects a driver-made packet (the first PacketKindLength(kind) bytes of bytes) from DPC level:
// the bytes go to SyntheticBytes and through QueuePacket in step with the interrupt hook.
void InjectSyntheticPacket(DeviceContext* context, const UCHAR bytes[6], UCHAR kind);
