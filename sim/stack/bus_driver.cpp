// The bus driver that reports the pointing device: its PDO is the bottom of the stack. It completes
// every Plug and Play and power request that reaches it with success (START included) and refuses
// other requests. A PDO whose device was surprise-removed is deleted at REMOVE; a PDO whose device
// is still present stays, as the bus keeps reporting it.
#include "sim/stack/stack_drivers.h"

namespace sim::stack {
namespace {

constexpr ULONG kBusMagic = 0x20737542; // "Bus "

struct BusExtension {
    ULONG Magic;
    bool SurpriseRemoved;
};

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusPnp(PDEVICE_OBJECT device, PIRP irp) {
    auto* ext = static_cast<BusExtension*>(device->DeviceExtension);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_SURPRISE_REMOVAL:
        ext->SurpriseRemoved = true;
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
        const bool gone = ext->SurpriseRemoved;
        NTSTATUS status = Complete(irp, STATUS_SUCCESS);
        if (gone) {
            ext->Magic = 0;
            IoDeleteDevice(device);
        }
        return status;
    }
    default:
        return Complete(irp, STATUS_SUCCESS);
    }
}

NTSTATUS BusPower(PDEVICE_OBJECT, PIRP irp) {
    PoStartNextPowerIrp(irp);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS BusOther(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

VOID BusUnload(PDRIVER_OBJECT) {}

} // namespace

NTSTATUS BusDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) {
        driver->MajorFunction[i] = BusOther;
    }
    driver->MajorFunction[IRP_MJ_PNP] = BusPnp;
    driver->MajorFunction[IRP_MJ_POWER] = BusPower;
    driver->DriverUnload = BusUnload;
    return STATUS_SUCCESS;
}

PDEVICE_OBJECT BusCreatePdo(PDRIVER_OBJECT busDriver) {
    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(busDriver, sizeof(BusExtension), nullptr, FILE_DEVICE_8042_PORT,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, &pdo))) {
        return nullptr;
    }
    auto* ext = static_cast<BusExtension*>(pdo->DeviceExtension);
    ext->Magic = kBusMagic;
    ext->SurpriseRemoved = false;
    pdo->Flags |= DO_POWER_PAGABLE;
    pdo->Flags &= ~static_cast<ULONG>(DO_DEVICE_INITIALIZING);
    return pdo;
}

} // namespace sim::stack
