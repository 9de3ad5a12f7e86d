/*
 * Sends an IRP down and blocks until it completes, either forwarding the caller's own IRP or
 * building an internal device-control request. All three share one completion routine that signals
 * an event on the stack and halts completion, so the IRP returns to the sender after the wait with
 * its final status in IoStatus.Status.
 */
#include "sim/stack/irp_sync.h"

namespace sim::stack {
namespace {

NTSTATUS SignalOnCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // The sender still owns the IRP: it completes or frees it after the wait.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS WaitFor(KEVENT* event, NTSTATUS callStatus, PIRP irp) {
    // Waits only when the call pended; otherwise completion has already run and set the event.
    if (callStatus == STATUS_PENDING) {
        KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

} // namespace

NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // Copied, not skipped, because the completion routine needs this driver's stack location; the
    // caller must still complete the IRP.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalOnCompletion, &event, TRUE, TRUE, TRUE);
    return WaitFor(&event, IoCallDriver(lower, irp), irp);
}

NTSTATUS ForwardPowerAndWait(PDEVICE_OBJECT lower, PIRP irp) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalOnCompletion, &event, TRUE, TRUE, TRUE);
    return WaitFor(&event, PoCallDriver(lower, irp), irp);
}

NTSTATUS SendInternalIoctl(PDEVICE_OBJECT target, ULONG code, PVOID buffer, ULONG length) {
    PIRP irp = IoAllocateIrp(target->StackSize, FALSE);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->MinorFunction = 0;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = length;
    next->Parameters.DeviceIoControl.OutputBufferLength = 0;
    next->Parameters.DeviceIoControl.Type3InputBuffer = buffer;
    // Preset so that a driver which completes without setting a status reports not supported.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    irp->IoStatus.Information = 0;
    IoSetCompletionRoutine(irp, SignalOnCompletion, &event, TRUE, TRUE, TRUE);
    NTSTATUS status = WaitFor(&event, IoCallDriver(target, irp), irp);
    // Freed here because the completion routine halted completion and left the IRP with its
    // sender.
    IoFreeIrp(irp);
    return status;
}

} // namespace sim::stack
