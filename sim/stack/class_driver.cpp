// The mouse class driver: the top of the pointing device's stack. AddDevice attaches it on top and
// connects its service callback with IOCTL_INTERNAL_MOUSE_CONNECT; whatever the driver below calls
// that callback with is delivered, record by record, to the notebook's sink and counted as
// consumed. Every other request goes down unchanged; REMOVE detaches and deletes the device.
#include "sim/stack/irp_sync.h"
#include "sim/stack/stack_drivers.h"

namespace sim::stack {
namespace {

// Set at creation and cleared before deletion, so ExtensionOf can tell a live class device from a
// foreign or deleted one.
constexpr ULONG kClassMagic = 0x73616C43; // "Clas"

struct ClassExtension {
    ULONG Magic;
    PDEVICE_OBJECT Self;
    PDEVICE_OBJECT Lower;
    NTSTATUS ConnectStatus;
    CONNECT_DATA ConnectData; // lives as long as the device: the buffer of the connect request
    ClassSink* Sink;
};

// Every entry point goes through this check: a null, deleted or foreign device yields null, which
// IsClassDevice, ClassConnectStatus and ClassSetSink turn into a plain answer.
ClassExtension* ExtensionOf(PDEVICE_OBJECT device) {
    if (device == nullptr || !km::DeviceExists(device) || device->DeviceExtension == nullptr) {
        return nullptr;
    }
    auto* ext = static_cast<ClassExtension*>(device->DeviceExtension);
    return ext->Magic == kClassMagic ? ext : nullptr;
}

NTSTATUS ClassPassDown(PDEVICE_OBJECT device, PIRP irp) {
    ClassExtension* ext = ExtensionOf(device);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->Lower, irp);
}

// Only REMOVE is handled here: the lower device is saved first, the request goes down with
// success, then the device detaches and is deleted, its magic cleared first so later lookups miss
// it.
NTSTATUS ClassPnp(PDEVICE_OBJECT device, PIRP irp) {
    ClassExtension* ext = ExtensionOf(device);
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction != IRP_MN_REMOVE_DEVICE) {
        return ClassPassDown(device, irp);
    }
    PDEVICE_OBJECT lower = ext->Lower;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(lower, irp);
    IoDetachDevice(lower);
    ext->Magic = 0;
    IoDeleteDevice(device);
    return status;
}

NTSTATUS ClassPower(PDEVICE_OBJECT device, PIRP irp) {
    ClassExtension* ext = ExtensionOf(device);
    // PoStartNextPowerIrp is called before the skip, while the current stack location is still
    // this driver's.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->Lower, irp);
}

NTSTATUS ClassAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(ClassExtension), nullptr, FILE_DEVICE_MOUSE, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    auto* ext = static_cast<ClassExtension*>(device->DeviceExtension);
    // Zeroing leaves Sink null, so records that arrive before ClassSetSink are dropped yet still
    // counted as consumed.
    RtlZeroMemory(ext, sizeof(*ext));
    ext->Magic = kClassMagic;
    ext->Self = device;
    ext->Lower = IoAttachDeviceToDeviceStack(device, pdo);
    if (ext->Lower == nullptr) {
        ext->Magic = 0;
        IoDeleteDevice(device);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    // Takes the lower device's I/O and paging flags so that requests passed down keep the
    // buffering the stack below expects.
    device->Flags |= ext->Lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE);
    device->Flags &= ~static_cast<ULONG>(DO_DEVICE_INITIALIZING);

    ext->ConnectData.ClassDeviceObject = device;
    ext->ConnectData.ClassService = reinterpret_cast<PVOID>(&ClassServiceCallback);
    // The connect is sent and waited for here, and its failure does not fail AddDevice; the status
    // is kept for ClassConnectStatus.
    ext->ConnectStatus = SendInternalIoctl(ext->Lower, IOCTL_INTERNAL_MOUSE_CONNECT, &ext->ConnectData,
                                           sizeof(ext->ConnectData));
    return STATUS_SUCCESS;
}

VOID ClassUnload(PDRIVER_OBJECT) {}

} // namespace

NTSTATUS ClassDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) {
        // Every major function passes down by default; PnP and power then get their own handlers.
        driver->MajorFunction[i] = ClassPassDown;
    }
    driver->MajorFunction[IRP_MJ_PNP] = ClassPnp;
    driver->MajorFunction[IRP_MJ_POWER] = ClassPower;
    driver->DriverExtension->AddDevice = ClassAddDevice;
    driver->DriverUnload = ClassUnload;
    return STATUS_SUCCESS;
}

bool IsClassDevice(PDEVICE_OBJECT device) {
    return ExtensionOf(device) != nullptr;
}

// A device that is not the class driver's reads as not connected.
NTSTATUS ClassConnectStatus(PDEVICE_OBJECT classDevice) {
    const ClassExtension* ext = ExtensionOf(classDevice);
    return ext != nullptr ? ext->ConnectStatus : STATUS_DEVICE_NOT_CONNECTED;
}

void ClassSetSink(PDEVICE_OBJECT classDevice, ClassSink* sink) {
    if (ClassExtension* ext = ExtensionOf(classDevice)) {
        ext->Sink = sink;
    }
}

namespace {

// Out of the callback's common path, which then needs no stack frame for a message.
[[gnu::cold, gnu::noinline]] void BadServiceCall(bool foreignDevice) {
    km::Fault(foreignDevice
                  ? "class driver: service callback called with a device that is not the class driver's"
                  : "class driver: service callback called with a malformed batch");
}

} // namespace

VOID ClassServiceCallback(PVOID classDevice, PVOID start, PVOID end, PVOID consumed) {
    ClassExtension* ext = ExtensionOf(static_cast<PDEVICE_OBJECT>(classDevice));
    auto* first = static_cast<const MOUSE_INPUT_DATA*>(start);
    auto* last = static_cast<const MOUSE_INPUT_DATA*>(end);
    if (ext == nullptr) {
        BadServiceCall(true);
        return;
    }
    // The batch is the half-open range from start to end; an empty one passes and reports zero
    // consumed.
    if (first == nullptr || last == nullptr || last < first || consumed == nullptr) {
        BadServiceCall(false);
        return;
    }
    for (const MOUSE_INPUT_DATA* record = first; record < last; ++record) {
        // The sink is called only when it is set and tests true; otherwise the record is skipped
        // but still counted, so the driver below sees the whole batch consumed: three records
        // report 3.
        if (ext->Sink != nullptr && *ext->Sink) {
            (*ext->Sink)(*record);
        }
    }
    *static_cast<PULONG>(consumed) = static_cast<ULONG>(last - first);
}

} // namespace sim::stack
