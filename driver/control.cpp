// The control device's command channel. User mode sends its fixed-size command buffer here; the
// commands are not served yet, so every request is refused.
#include "driver/control.h"

NTSTATUS ControlDeviceControl(ControlContext* control, PIRP irp) {
    (void)control;
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}
