// The I/O manager of the kernel stand-in: drivers, device objects and their stacks, symbolic links,
// IRPs with their stack locations and completion, and the user-mode device channel.
//
// Stack locations follow the kernel's arithmetic: a fresh IRP's CurrentLocation is StackCount + 1
// (no location current), IoCallDriver steps one location down, IoCompleteRequest walks back up
// calling the completion routines that the upper drivers put into the locations below them. A
// device that is deleted while a device above is still attached to it, or while a work item of it
// is queued, stays in memory until the last of these goes away, as in the kernel.
#include "platform/kernel/km_internal.h"

#include <algorithm>
#include <cstddef>

using km::Fault;
using km::M;

namespace km {
namespace {

// Formats a status as "0x" plus eight uppercase hex digits for Fault messages; for example, 0x103
// prints as "0x00000103".
std::string Status(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// Returns the host record only for a device in the table that is not marked deleted. An unknown
// pointer and a deleted device still held by something both give null, so driver-facing calls
// reject both.
DeviceHost* LiveDevice(PDEVICE_OBJECT device) {
    auto it = M().Devices.find(device);
    if (it == M().Devices.end() || it->second->Deleted) {
        return nullptr;
    }
    return it->second.get();
}

// A device a user handle can still reach: alive, or deleted with a handle open on it.
DeviceHost* ReachableDevice(PDEVICE_OBJECT device) {
    auto it = M().Devices.find(device);
    if (it == M().Devices.end() || (it->second->Deleted && it->second->OpenFiles == 0)) {
        return nullptr;
    }
    return it->second.get();
}

// Erasing an entry from Irps destroys the IRP itself, because the host owns Object. Each IRP entry
// point therefore checks here first, and rechecks after calling driver code that may have called
// IoFreeIrp.
IrpHost* LiveIrp(PIRP irp) {
    auto it = M().Irps.find(irp);
    return it == M().Irps.end() ? nullptr : it->second.get();
}

// LoadDriver puts this routine in every MajorFunction slot. A request for a function the driver
// never set completes at once with STATUS_INVALID_DEVICE_REQUEST and zero Information instead of
// staying pending.
NTSTATUS DefaultDispatch(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// CurrentLocation starts at StackCount + 1, and CurrentStackLocation starts one past the last
// HostStack entry, so no location is current. The "next" location is then the top one: with
// stackSize 3, CurrentLocation is 4 and next is HostStack[2]. ioManagerOwned decides whether
// completion past the top location is expected.
PIRP NewIrp(CCHAR stackSize, bool ioManagerOwned) {
    auto host = std::make_unique<IrpHost>();
    host->Object = std::make_unique<IRP>();
    PIRP irp = host->Object.get();
    irp->Type = 6;
    irp->Size = static_cast<USHORT>(sizeof(IRP));
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CCHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = &irp->HostStack[0] + stackSize;
    irp->Host = host.get();
    host->IoManagerOwned = ioManagerOwned;
    M().Irps[irp] = std::move(host);
    return irp;
}

// "\DosDevices\X" and "\??\X" name the same link.
std::wstring LinkKey(const std::wstring& link) {
    const std::wstring dosDevices = L"\\DosDevices\\";
    std::wstring name = link;
    if (FoldName(name.substr(0, dosDevices.size())) == FoldName(dosDevices)) {
        name = L"\\??\\" + name.substr(dosDevices.size());
    }
    return FoldName(name);
}

// Scans every device and compares folded names, skipping deleted and unnamed ones. A deleted
// device's name is therefore free for IoCreateDevice again, and a user open never resolves to it.
// IoCreateDevice's collision check keeps names unique among live devices, so the first match is
// the only one.
PDEVICE_OBJECT DeviceByName(const std::wstring& name) {
    std::wstring key = FoldName(name);
    for (const auto& entry : M().Devices) {
        if (!entry.second->Deleted && !entry.second->Name.empty() && FoldName(entry.second->Name) == key) {
            return entry.first;
        }
    }
    return nullptr;
}

// Walks a pointer to each NextDevice field, so unlinking the head of the driver's list and
// unlinking a middle entry are the same assignment. It does nothing if the driver is no longer in
// Drivers or the device is not on its list.
void UnlinkFromDriver(PDEVICE_OBJECT device) {
    PDRIVER_OBJECT driver = device->DriverObject;
    if (driver == nullptr || M().Drivers.count(driver) == 0) {
        return;
    }
    PDEVICE_OBJECT* link = &driver->DeviceObject;
    while (*link != nullptr) {
        if (*link == device) {
            *link = device->NextDevice;
            device->NextDevice = nullptr;
            return;
        }
        link = &(*link)->NextDevice;
    }
}

} // namespace

// Erases the host, and with it the DEVICE_OBJECT and extension it owns, only when the device is
// deleted and nothing holds it: no device attached above, no queued work item, no user handle.
// ReferenceCount is not consulted. The driver pointer is read before the erase, since the object
// is gone afterwards. LastLiveDevice is cleared first so DeviceExists cannot answer true for the
// freed pointer.
void FreeDeviceIfUnreferenced(PDEVICE_OBJECT device) {
    auto it = M().Devices.find(device);
    if (it == M().Devices.end()) {
        return;
    }
    DeviceHost* host = it->second.get();
    if (host->Deleted && device->AttachedDevice == nullptr && host->QueuedWorkItems == 0 &&
        host->OpenFiles == 0) {
        PDRIVER_OBJECT driver = device->DriverObject;
        M().LastLiveDevice.store(nullptr, std::memory_order_release);
        M().Devices.erase(it);
        // Called with the device's driver, the same call UnloadDriver makes after setting
        // UnloadPending, so an unload waiting on this device can go on.
        FinishPendingUnload(driver);
    }
}

// User files and IRPs are dropped before devices, and the LastLiveDevice cache is cleared before
// the devices are destroyed. NextUserFile goes back to 0x100, so handle values repeat from one
// reset to the next.
void ResetIo() {
    Machine& m = M();
    m.UserFiles.clear();
    m.Irps.clear();
    m.LastLiveDevice.store(nullptr, std::memory_order_release);
    m.Devices.clear();
    m.Drivers.clear();
    m.SymbolicLinks.clear();
    m.NextUserFile = 0x100;
}

// ---- Drivers and devices -------------------------------------------------------------------------

PDRIVER_OBJECT LoadDriver(const wchar_t* name, PDRIVER_INITIALIZE entry, NTSTATUS* status) {
    Machine& m = M();
    Guard g(m.Lock);
    // Setting the failure status first means every early return below reports STATUS_UNSUCCESSFUL
    // unless DriverEntry's own result overwrites it.
    if (status != nullptr) {
        *status = STATUS_UNSUCCESSFUL;
    }
    if (name == nullptr || entry == nullptr) {
        Fault("LoadDriver needs a name and an entry point");
        return nullptr;
    }
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("LoadDriver above PASSIVE_LEVEL");
        return nullptr;
    }
    auto host = std::make_unique<DriverHost>();
    host->Object = std::make_unique<DRIVER_OBJECT>();
    host->Name = name;
    // The service name is the text after the last backslash: "\Driver\Foo" gives
    // "...\Services\Foo". With no backslash, npos + 1 wraps to 0 and the whole name is used.
    std::wstring service = host->Name.substr(host->Name.find_last_of(L'\\') + 1);
    host->RegistryPath = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service;
    PDRIVER_OBJECT driver = host->Object.get();
    driver->Type = 4;
    driver->Size = static_cast<CSHORT>(sizeof(DRIVER_OBJECT));
    // DriverExtension points into the driver object itself, so it lives exactly as long as the
    // DRIVER_OBJECT.
    driver->DriverExtension = &driver->HostExtension;
    driver->HostExtension.DriverObject = driver;
    // DriverName and registryPath point into the host's own strings. Moving the unique_ptr into
    // Drivers keeps the DriverHost at the same address, so both stay valid.
    RtlInitUnicodeString(&driver->DriverName, host->Name.c_str());
    for (auto& dispatch : driver->MajorFunction) {
        dispatch = &DefaultDispatch;
    }
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, host->RegistryPath.c_str());
    // The driver is registered before DriverEntry runs, because IoCreateDevice rejects driver
    // objects missing from Drivers.
    m.Drivers[driver] = std::move(host);

    NTSTATUS result = entry(driver, &registryPath);
    if (status != nullptr) {
        *status = result;
    }
    // On failure the driver is removed only if it left no devices, since surviving devices still
    // point at it. The caller gets null either way.
    if (!NT_SUCCESS(result)) {
        if (driver->DeviceObject != nullptr) {
            Fault("DriverEntry failed and left device objects behind");
        } else {
            m.Drivers.erase(driver);
        }
        return nullptr;
    }
    return driver;
}

void UnloadDriver(PDRIVER_OBJECT driver) {
    Machine& m = M();
    Guard g(m.Lock);
    if (m.Drivers.count(driver) == 0) {
        Fault("UnloadDriver on a driver that is not loaded");
        return;
    }
    if (driver->DriverUnload != nullptr) {
        // DriverUnload runs under the machine lock and must delete every device it created.
        // Deleted devices are already off the DeviceObject list via UnlinkFromDriver, so those
        // still held by handles do not trip the check below.
        driver->DriverUnload(driver);
    }
    if (driver->DeviceObject != nullptr) {
        Fault("driver unloaded while it still has device objects");
        return;
    }
    // A deleted device that a user handle still holds keeps its driver: the I/O manager sends the
    // handle's requests (and its close) to the driver's routines until the handle goes.
    m.Drivers[driver]->UnloadPending = true;
    FinishPendingUnload(driver);
}

PDEVICE_OBJECT LowerDeviceOf(PDEVICE_OBJECT device) {
    Guard g(M().Lock);
    auto it = M().Devices.find(device);
    // Gives the device this one was attached on top of, or null for the bottom of a stack or an
    // unknown pointer.
    return it == M().Devices.end() ? nullptr : it->second->AttachedTo;
}

PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device) {
    Guard g(M().Lock);
    // Only the starting device is checked against the table. The walk then follows AttachedDevice
    // links up to the highest device.
    if (M().Devices.count(device) == 0) {
        return nullptr;
    }
    while (device->AttachedDevice != nullptr) {
        device = device->AttachedDevice;
    }
    return device;
}

PDEVICE_OBJECT FindDevice(const wchar_t* name) {
    Guard g(M().Lock);
    return name == nullptr ? nullptr : DeviceByName(name);
}

namespace {

// Kept out of line so DeviceExists stays a cheap inline-friendly compare. A success is remembered
// in LastLiveDevice for the next call.
[[gnu::noinline]] bool DeviceExistsSlow(PDEVICE_OBJECT device) {
    Machine& m = M();
    Guard g(m.Lock);
    if (LiveDevice(device) == nullptr) {
        return false;
    }
    m.LastLiveDevice.store(device, std::memory_order_release);
    return true;
}

} // namespace

bool DeviceExists(PDEVICE_OBJECT device) {
    // This compare takes no lock. It relies on every place in this file that deletes or frees a
    // device clearing LastLiveDevice first. Null always takes the slow path.
    if (device != nullptr && device == M().LastLiveDevice.load(std::memory_order_acquire)) {
        return true;
    }
    return DeviceExistsSlow(device);
}

std::wstring SymbolicLinkTarget(const wchar_t* link) {
    Guard g(M().Lock);
    if (link == nullptr) {
        return std::wstring();
    }
    auto it = M().SymbolicLinks.find(LinkKey(link));
    return it == M().SymbolicLinks.end() ? std::wstring() : it->second;
}

// ---- IRPs sent on behalf of the I/O manager -----------------------------------------------------

PIRP BuildIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor) {
    Guard g(M().Lock);
    // ReachableDevice rather than LiveDevice, so cleanup and close for a handle on a deleted
    // device can still be built.
    if (ReachableDevice(device) == nullptr) {
        Fault("BuildIrp for a device that does not exist");
        return nullptr;
    }
    if (major > IRP_MJ_MAXIMUM_FUNCTION) {
        Fault("BuildIrp with an unknown major function");
        return nullptr;
    }
    // Sized from the top of the stack so each device between the top and the given device gets a
    // location. A lone device has StackSize 1 and gets one.
    PIRP irp = NewIrp(TopOfStack(device)->StackSize, true);
    // The major and minor codes go into the location that IoCallDriver will make current for the
    // first driver.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    // The PnP and power managers start their requests as "not supported", so that a request
    // nobody handles completes with that status.
    irp->IoStatus.Status =
        (major == IRP_MJ_PNP || major == IRP_MJ_POWER) ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    return irp;
}

NTSTATUS SendIrpAndWait(PDEVICE_OBJECT device, PIRP irp, vclock::Time limit, bool keep) {
    Machine& m = M();
    Guard g(m.Lock);
    IrpHost* host = LiveIrp(irp);
    if (host == nullptr) {
        Fault("SendIrpAndWait with an IRP that does not exist");
        return STATUS_INVALID_PARAMETER;
    }
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("SendIrpAndWait above PASSIVE_LEVEL");
        return STATUS_UNSUCCESSFUL;
    }
    // Marking the IRP as owned by the I/O manager has two effects. Completion past the top
    // location is not reported, and IoCallDriver accepts a deleted device that a handle still
    // reaches.
    host->IoManagerOwned = true;
    NTSTATUS status = IoCallDriver(device, irp);
    if (LiveIrp(irp) == nullptr) {
        Fault("a driver freed an IRP that the I/O manager owns");
        return status;
    }
    // After STATUS_PENDING, the machine runs until the IRP is Done or `limit` of virtual time
    // passes. A synchronous return must already have completed the IRP. Both failure paths leave
    // the IRP allocated.
    if (status == STATUS_PENDING) {
        bool done = RunUntilSatisfied([host] { return host->Done; }, vclock::Now() + limit);
        if (!done) {
            Fault("an IRP returned STATUS_PENDING and was not completed within the time limit");
            return STATUS_PENDING; // a driver still holds it: it stays allocated
        }
        status = irp->IoStatus.Status;
    } else if (!host->Done) {
        Fault("a dispatch routine returned " + Status(status) + " without completing the IRP");
        return status;
    }
    // With keep set, the caller still reads IoStatus and the buffers and must erase the IRP
    // itself, as UserDeviceIoControl does.
    if (!keep) {
        m.Irps.erase(irp);
    }
    return status;
}

// ---- User-mode device channel ------------------------------------------------------------------

std::uintptr_t UserCreateFile(const char* path, NTSTATUS* status) {
    Machine& m = M();
    Guard g(m.Lock);
    NTSTATUS local = STATUS_SUCCESS;
    // result aliases either the caller's status or a local, so the code below assigns without null
    // checks.
    NTSTATUS& result = status != nullptr ? *status : local;
    const std::string prefix = "\\\\.\\";
    std::string text = path == nullptr ? std::string() : std::string(path);
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size()) {
        result = STATUS_OBJECT_NAME_INVALID;
        return 0;
    }
    std::wstring link =
        L"\\??\\" + std::wstring(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end());
    auto target = m.SymbolicLinks.find(LinkKey(link));
    PDEVICE_OBJECT device = target == m.SymbolicLinks.end() ? nullptr : DeviceByName(target->second);
    if (device == nullptr) {
        result = STATUS_OBJECT_NAME_NOT_FOUND;
        return 0;
    }
    // IoCreateDevice sets DO_DEVICE_INITIALIZING, and the driver has to clear it before the device
    // can be opened.
    if (device->Flags & DO_DEVICE_INITIALIZING) {
        result = STATUS_NO_SUCH_DEVICE; // the driver never finished initialising the device
        return 0;
    }
    auto file = std::make_unique<UserFile>();
    file->File = std::make_unique<FILE_OBJECT>();
    file->File->Type = 5;
    file->File->Size = static_cast<CSHORT>(sizeof(FILE_OBJECT));
    file->File->DeviceObject = device;
    file->Device = device;

    // IRP_MJ_CREATE goes to the top of the stack with the new file object in the first location,
    // so each driver in the stack sees the same FILE_OBJECT.
    PIRP irp = BuildIrp(TopOfStack(device), IRP_MJ_CREATE, 0);
    IoGetNextIrpStackLocation(irp)->FileObject = file->File.get();
    result = SendIrpAndWait(TopOfStack(device), irp);
    // STATUS_PENDING counts as success for NT_SUCCESS, so it is tested separately. A create that
    // timed out yields no handle.
    if (!NT_SUCCESS(result) || result == STATUS_PENDING) {
        return 0;
    }
    // Handles start at 0x100 and step by 4 (0x100, 0x104, ...), so 0 is never a handle and can
    // signal failure.
    std::uintptr_t handle = m.NextUserFile;
    m.NextUserFile += 4;
    m.UserFiles[handle] = std::move(file);
    // OpenFiles keeps the device in memory after IoDeleteDevice until this handle is closed.
    if (DeviceHost* host = LiveDevice(device)) {
        ++host->OpenFiles;
    }
    return handle;
}

NTSTATUS UserDeviceIoControl(std::uintptr_t handle, ULONG code, const void* in, ULONG inLength, void* out,
                             ULONG outLength, ULONG* returned) {
    Machine& m = M();
    Guard g(m.Lock);
    if (returned != nullptr) {
        *returned = 0;
    }
    auto it = m.UserFiles.find(handle);
    if (it == m.UserFiles.end()) {
        return STATUS_INVALID_HANDLE;
    }
    // A null buffer is allowed only with a zero length.
    if ((in == nullptr && inLength != 0) || (out == nullptr && outLength != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    // The low two bits of the control code select the transfer method.
    ULONG method = code & 3;
    if (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) {
        Fault("UserDeviceIoControl: direct I/O control codes are not simulated");
        return STATUS_NOT_SUPPORTED;
    }
    // TopOfStack returns null for a device whose entry is gone, so both conditions guard the
    // BuildIrp below.
    PDEVICE_OBJECT top = TopOfStack(it->second->Device);
    if (ReachableDevice(it->second->Device) == nullptr || top == nullptr) {
        return STATUS_NO_SUCH_DEVICE;
    }
    PIRP irp = BuildIrp(top, IRP_MJ_DEVICE_CONTROL, 0);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->FileObject = it->second->File.get();
    next->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    next->Parameters.DeviceIoControl.InputBufferLength = inLength;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    IrpHost* host = irp->Host;
    if (method == METHOD_BUFFERED) {
        // Buffered I/O uses one buffer sized to the larger length, with the input copied to the
        // front and the rest zeroed. For example, in 8 and out 32 gives 32 bytes holding the 8
        // input bytes. With both lengths zero, SystemBuffer is null.
        host->SystemBuffer.assign(std::max(inLength, outLength), 0);
        if (inLength != 0) {
            std::memcpy(host->SystemBuffer.data(), in, inLength);
        }
        irp->AssociatedIrp.SystemBuffer = host->SystemBuffer.empty() ? nullptr : host->SystemBuffer.data();
    } else {
        // The remaining method (neither) hands the caller's own pointers to the driver uncopied:
        // the input through Type3InputBuffer and the output through UserBuffer.
        next->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(in);
        irp->UserBuffer = out;
    }
    // keep is true so the IRP survives for reading Information below; the driver has one virtual
    // second. If the IRP is gone or never completed, it is left alone, because a driver may still
    // hold it.
    NTSTATUS status = SendIrpAndWait(top, irp, vclock::kSecond, true);
    if (LiveIrp(irp) == nullptr || !host->Done) {
        return status;
    }
    // NT_ERROR excludes warning and informational codes, so a warning status still copies data
    // back and reports a length.
    if (!NT_ERROR(status)) {
        ULONG_PTR information = irp->IoStatus.Information;
        if (method == METHOD_BUFFERED) {
            // Information larger than the output buffer is clamped so the copy stays within `out`.
            if (information > outLength) {
                Fault("a buffered device control reported " + std::to_string(information) +
                      " output bytes for a buffer of " + std::to_string(outLength));
                information = outLength;
            }
            if (information != 0) {
                std::memcpy(out, host->SystemBuffer.data(), information);
            }
        }
        if (returned != nullptr) {
            *returned = static_cast<ULONG>(information);
        }
    }
    // Erased here, since SendIrpAndWait was told to keep it.
    m.Irps.erase(irp);
    return status;
}

NTSTATUS UserCloseFile(std::uintptr_t handle) {
    Machine& m = M();
    Guard g(m.Lock);
    auto it = m.UserFiles.find(handle);
    if (it == m.UserFiles.end()) {
        return STATUS_INVALID_HANDLE;
    }
    // The handle is removed from the table before any IRP is sent, so it cannot be used or closed
    // again while the close is in progress.
    std::unique_ptr<UserFile> file = std::move(it->second);
    m.UserFiles.erase(it);
    if (ReachableDevice(file->Device) == nullptr) {
        return STATUS_SUCCESS; // the device went away; nothing to tell
    }
    NTSTATUS status = STATUS_SUCCESS;
    // IRP_MJ_CLEANUP and then IRP_MJ_CLOSE are sent. The top of the stack is looked up again for
    // each, since the cleanup may change what is attached. The returned status is that of the
    // close.
    for (UCHAR major : {static_cast<UCHAR>(IRP_MJ_CLEANUP), static_cast<UCHAR>(IRP_MJ_CLOSE)}) {
        PDEVICE_OBJECT top = TopOfStack(file->Device);
        PIRP irp = BuildIrp(top, major, 0);
        IoGetNextIrpStackLocation(irp)->FileObject = file->File.get();
        status = SendIrpAndWait(top, irp);
    }
    auto device = m.Devices.find(file->Device);
    if (device != m.Devices.end()) {
        // Only after both requests is the handle's hold on the device dropped, so a deleted device
        // can be freed now.
        --device->second->OpenFiles;
        FreeDeviceIfUnreferenced(file->Device);
    }
    return status;
}

} // namespace km

// ---- Device objects ------------------------------------------------------------------------------

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
    km::Machine& m = M();
    if (DeviceObject == nullptr) {
        Fault("IoCreateDevice without a place for the device object");
        return STATUS_INVALID_PARAMETER;
    }
    *DeviceObject = nullptr;
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("IoCreateDevice above PASSIVE_LEVEL");
        return STATUS_UNSUCCESSFUL;
    }
    if (m.Drivers.count(DriverObject) == 0) {
        Fault("IoCreateDevice for a driver object that is not loaded");
        return STATUS_INVALID_PARAMETER;
    }
    std::wstring name = km::ToWide(DeviceName);
    // A null name makes an unnamed device. A given name must be non-empty and start with a
    // backslash.
    if (DeviceName != nullptr && (name.empty() || name[0] != L'\\')) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    if (!name.empty() && km::DeviceByName(name) != nullptr) {
        return STATUS_OBJECT_NAME_COLLISION;
    }
    auto host = std::make_unique<km::DeviceHost>();
    host->Object = std::make_unique<DEVICE_OBJECT>();
    host->Name = name;
    host->ExtensionSize = DeviceExtensionSize;
    PDEVICE_OBJECT device = host->Object.get();
    if (DeviceExtensionSize != 0) {
        // The extension is rounded up to whole max_align_t units so it is suitably aligned for any
        // type. If max_align_t is 16 bytes, a size of 20 takes 2 units, or 32 bytes.
        std::size_t units = (DeviceExtensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        host->Extension.reset(new std::max_align_t[units]);
        // Zero every byte: value-initialising max_align_t would leave its padding undefined.
        std::memset(static_cast<void*>(host->Extension.get()), 0, units * sizeof(std::max_align_t));
        device->DeviceExtension = host->Extension.get();
    }
    device->Type = 3;
    device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT));
    device->DriverObject = DriverObject;
    // Stays flagged as initialising until the driver clears the flag; UserCreateFile refuses to
    // open it until then.
    device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
    device->Characteristics = DeviceCharacteristics;
    device->DeviceType = DeviceType;
    // A new device needs one location of its own; IoAttachDeviceToDeviceStack raises this when it
    // stacks the device.
    device->StackSize = 1;
    device->Host = host.get();
    // The new device is pushed at the head of the driver's DeviceObject list.
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
    m.Devices[device] = std::move(host);
    ++m.Allocations;
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    km::DeviceHost* host = km::LiveDevice(DeviceObject);
    if (host == nullptr) {
        Fault("IoDeleteDevice on a device that does not exist or was already deleted");
        return;
    }
    // A device must be detached from the device below it first. Devices above it may remain and
    // keep it in memory.
    if (host->AttachedTo != nullptr) {
        Fault("IoDeleteDevice on a device that is still attached to a lower device (IoDetachDevice first)");
        return;
    }
    if (host->ExtensionSize != 0) {
        const char* begin = static_cast<const char*>(DeviceObject->DeviceExtension);
        // Timers and DPCs stored inside the extension or the object are dropped so nothing fires
        // into memory that may soon be freed.
        km::DropTimersAndDpcsIn(begin, begin + host->ExtensionSize, "a deleted device's extension");
    }
    km::DropTimersAndDpcsIn(DeviceObject, DeviceObject + 1, "a deleted device object");
    // The device is unlinked from its driver's list so UnloadDriver's check can pass while a
    // handle still holds the device.
    km::UnlinkFromDriver(DeviceObject);
    M().LastLiveDevice.store(nullptr, std::memory_order_release);
    host->Deleted = true;
    km::FreeDeviceIfUnreferenced(DeviceObject);
}

// The source goes on top of whatever is currently the top of the target's stack, not on the target
// itself. The returned device is where the source's driver should send requests. A stack whose top
// has StackSize 2 gives the source StackSize 3.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
    km::Machine& m = M();
    km::DeviceHost* source = km::LiveDevice(SourceDevice);
    if (source == nullptr || m.Devices.count(TargetDevice) == 0) {
        Fault("IoAttachDeviceToDeviceStack with a device that does not exist");
        return nullptr;
    }
    if (source->AttachedTo != nullptr) {
        Fault("IoAttachDeviceToDeviceStack with a source device that is already attached");
        return nullptr;
    }
    // A deleted target gives null without reporting a fault.
    if (km::LiveDevice(TargetDevice) == nullptr) {
        return nullptr; // the target is being deleted
    }
    PDEVICE_OBJECT top = km::TopOfStack(TargetDevice);
    if (top == SourceDevice) {
        Fault("IoAttachDeviceToDeviceStack attaching a device to itself");
        return nullptr;
    }
    // The limit matches the largest IRP that IoAllocateIrp will allocate.
    if (top->StackSize + 1 > KM_IRP_STACK_MAX) {
        Fault("IoAttachDeviceToDeviceStack: the stack would need more than KM_IRP_STACK_MAX locations");
        return nullptr;
    }
    top->AttachedDevice = SourceDevice;
    source->AttachedTo = top;
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    SourceDevice->AlignmentRequirement =
        std::max(SourceDevice->AlignmentRequirement, top->AlignmentRequirement);
    return top;
}

VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
    km::Machine& m = M();
    auto it = m.Devices.find(TargetDevice);
    if (it == m.Devices.end()) {
        Fault("IoDetachDevice on a device that does not exist");
        return;
    }
    // Only the device directly above TargetDevice is detached. The lower device may then be freed
    // if it was deleted and was waiting only on that attachment.
    PDEVICE_OBJECT upper = TargetDevice->AttachedDevice;
    if (upper == nullptr) {
        Fault("IoDetachDevice on a device that has nothing attached to it");
        return;
    }
    auto up = m.Devices.find(upper);
    if (up != m.Devices.end()) {
        up->second->AttachedTo = nullptr;
    }
    TargetDevice->AttachedDevice = nullptr;
    km::FreeDeviceIfUnreferenced(TargetDevice);
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject) {
    if (M().Devices.count(DeviceObject) == 0) {
        Fault("IoGetAttachedDeviceReference on a device that does not exist");
        return nullptr;
    }
    PDEVICE_OBJECT top = km::TopOfStack(DeviceObject);
    // The count is kept on the top device. ObDereferenceObject lowers it, and
    // FreeDeviceIfUnreferenced does not read it.
    ++top->ReferenceCount;
    return top;
}

VOID ObDereferenceObject(PVOID Object) {
    auto device = static_cast<PDEVICE_OBJECT>(Object);
    // Only device objects from the Devices table are accepted, and the count never goes below
    // zero.
    if (M().Devices.count(device) == 0) {
        Fault("ObDereferenceObject on an object the stand-in does not know");
        return;
    }
    if (device->ReferenceCount <= 0) {
        Fault("ObDereferenceObject on a device without references");
        return;
    }
    --device->ReferenceCount;
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
    km::Machine& m = M();
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("IoCreateSymbolicLink above PASSIVE_LEVEL");
        return STATUS_UNSUCCESSFUL;
    }
    std::wstring link = km::ToWide(SymbolicLinkName);
    std::wstring target = km::ToWide(DeviceName);
    // The target is not checked against existing devices; UserCreateFile resolves it by name at
    // open time.
    if (link.empty() || link[0] != L'\\' || target.empty()) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    std::wstring key = km::LinkKey(link);
    if (m.SymbolicLinks.count(key) != 0) {
        return STATUS_OBJECT_NAME_COLLISION;
    }
    m.SymbolicLinks[key] = target;
    ++m.Allocations;
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
    km::Machine& m = M();
    if (m.Irql != PASSIVE_LEVEL) {
        Fault("IoDeleteSymbolicLink above PASSIVE_LEVEL");
        return STATUS_UNSUCCESSFUL;
    }
    auto it = m.SymbolicLinks.find(km::LinkKey(km::ToWide(SymbolicLinkName)));
    if (it == m.SymbolicLinks.end()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    m.SymbolicLinks.erase(it);
    return STATUS_SUCCESS;
}

// ---- IRPs ----------------------------------------------------------------------------------------

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota) {
    (void)ChargeQuota;
    km::Machine& m = M();
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("IoAllocateIrp above DISPATCH_LEVEL");
        return nullptr;
    }
    // ChargeQuota is ignored. The IRP belongs to the driver: its completion routine has to return
    // STATUS_MORE_PROCESSING_REQUIRED, and the driver frees the IRP with IoFreeIrp.
    if (StackSize < 1 || StackSize > KM_IRP_STACK_MAX) {
        Fault("IoAllocateIrp with " + std::to_string(StackSize) + " stack locations (1.." +
              std::to_string(KM_IRP_STACK_MAX) + " are simulated)");
        return nullptr;
    }
    ++m.Allocations;
    return km::NewIrp(StackSize, false);
}

VOID IoFreeIrp(PIRP Irp) {
    if (km::LiveIrp(Irp) == nullptr) {
        Fault("IoFreeIrp on an IRP that does not exist or was already freed");
        return;
    }
    M().Irps.erase(Irp);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    km::Machine& m = M();
    if (km::LiveIrp(Irp) == nullptr) {
        Fault("IoCallDriver with an IRP that does not exist");
        return STATUS_INVALID_PARAMETER;
    }
    km::DeviceHost* target = km::ReachableDevice(DeviceObject);
    // A deleted device that a handle still reaches is accepted only for I/O manager IRPs, which is
    // how cleanup and close reach it.
    if (target == nullptr || (target->Deleted && !Irp->Host->IoManagerOwned)) {
        Fault("IoCallDriver to a device that does not exist or was deleted");
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("IoCallDriver above DISPATCH_LEVEL");
        return STATUS_UNSUCCESSFUL;
    }
    // A value of 1 or less means there is no location below the current one. With StackCount 2, a
    // fresh IRP at 3 can be passed down twice (3 to 2, then 2 to 1), and a third call is refused.
    if (Irp->CurrentLocation <= 1) {
        Fault("IoCallDriver past the bottom of the IRP's stack locations");
        return STATUS_INVALID_PARAMETER;
    }
    PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(Irp);
    if (location->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
        Fault("IoCallDriver with an unknown major function");
        return STATUS_INVALID_PARAMETER;
    }
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[location->MajorFunction];
    if (dispatch == nullptr) {
        Fault("IoCallDriver: the driver has no routine for major function " +
              std::to_string(location->MajorFunction));
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The IRP steps down before dispatch, and the device is recorded in the new current location.
    // IoCompleteRequest reads that device to pass to the upper driver's completion routine.
    --Irp->CurrentLocation;
    --Irp->Tail.Overlay.CurrentStackLocation;
    location->DeviceObject = DeviceObject;
    KIRQL irql = m.Irql;
    NTSTATUS status = dispatch(DeviceObject, Irp);
    // An IRQL left changed by the dispatch routine is reported and put back, so the caller
    // continues at the IRQL it called at.
    if (m.Irql != irql) {
        Fault("a dispatch routine returned at IRQL " + std::to_string(m.Irql) + ", called at " +
              std::to_string(irql));
        m.Irql = irql;
    }
    return status;
}

VOID IoSkipCurrentIrpStackLocation(PIRP Irp) {
    if (km::LiveIrp(Irp) == nullptr) {
        Fault("IoSkipCurrentIrpStackLocation on an IRP that does not exist");
        return;
    }
    // Stepping back up lets the next IoCallDriver reuse the current location for the lower driver.
    // A fresh IRP has nothing to skip.
    if (Irp->CurrentLocation > Irp->StackCount) {
        Fault("IoSkipCurrentIrpStackLocation on an IRP that has no current location");
        return;
    }
    ++Irp->CurrentLocation;
    ++Irp->Tail.Overlay.CurrentStackLocation;
}

VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp) {
    if (km::LiveIrp(Irp) == nullptr) {
        Fault("IoCopyCurrentIrpStackLocationToNext on an IRP that does not exist");
        return;
    }
    if (Irp->CurrentLocation > Irp->StackCount || Irp->CurrentLocation <= 1) {
        Fault("IoCopyCurrentIrpStackLocationToNext without a current and a next location");
        return;
    }
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(Irp);
    PIO_STACK_LOCATION next = current - 1;
    // Only the bytes before CompletionRoutine are copied, so the next location's own completion
    // routine and context are left as they were. Control is cleared so the pending mark and invoke
    // flags do not carry down.
    std::memcpy(static_cast<void*>(next), current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    next->Control = 0;
}

VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel) {
    if (km::LiveIrp(Irp) == nullptr) {
        Fault("IoSetCompletionRoutine on an IRP that does not exist");
        return;
    }
    if (Irp->CurrentLocation <= 1) {
        Fault("IoSetCompletionRoutine without a next location");
        return;
    }
    // The routine is stored in the location below the current one, so it runs when completion
    // climbs back out of the lower driver. Control is rebuilt from zero, dropping any earlier
    // flags.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    next->CompletionRoutine = CompletionRoutine;
    next->Context = Context;
    next->Control = 0;
    if (InvokeOnSuccess) {
        next->Control |= SL_INVOKE_ON_SUCCESS;
    }
    if (InvokeOnError) {
        next->Control |= SL_INVOKE_ON_ERROR;
    }
    if (InvokeOnCancel) {
        next->Control |= SL_INVOKE_ON_CANCEL;
    }
}

VOID IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost) {
    (void)PriorityBoost;
    km::Machine& m = M();
    km::IrpHost* host = km::LiveIrp(Irp);
    if (host == nullptr) {
        Fault("IoCompleteRequest on an IRP that does not exist");
        return;
    }
    // Completing covers a completion routine that calls IoCompleteRequest again during the walk.
    if (host->Done || host->Completing) {
        Fault("IoCompleteRequest on an IRP that is already completed");
        return;
    }
    if (m.Irql > DISPATCH_LEVEL) {
        Fault("IoCompleteRequest above DISPATCH_LEVEL");
        return;
    }
    if (Irp->IoStatus.Status == STATUS_PENDING) {
        Fault("IoCompleteRequest with the status STATUS_PENDING");
        return;
    }
    if (Irp->CurrentLocation > Irp->StackCount) {
        Fault("IoCompleteRequest on an IRP that no driver holds");
        return;
    }
    host->Completing = true;
    // Each pass pops one location and clears its routine, context and control so they cannot run
    // twice. It calls the routine if the status or cancel state matches its flags. The device
    // passed is the one recorded in the location now current, or null once past the top.
    while (Irp->CurrentLocation <= Irp->StackCount) {
        PIO_STACK_LOCATION done = IoGetCurrentIrpStackLocation(Irp);
        ++Irp->CurrentLocation;
        ++Irp->Tail.Overlay.CurrentStackLocation;
        // PendingReturned reflects the location being left, so each routine sees whether the
        // driver below it marked the IRP pending.
        Irp->PendingReturned = (done->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        PIO_COMPLETION_ROUTINE routine = done->CompletionRoutine;
        PVOID context = done->Context;
        UCHAR control = done->Control;
        done->Control = 0;
        done->CompletionRoutine = nullptr;
        done->Context = nullptr;
        bool upperExists = Irp->CurrentLocation <= Irp->StackCount;
        NTSTATUS status = Irp->IoStatus.Status;
        bool invoke = routine != nullptr && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                             (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                             (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            PDEVICE_OBJECT upper = upperExists ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
            NTSTATUS result = routine(upper, Irp, context);
            // The walk stops here with the IRP not Done. Completing is cleared so the routine's
            // driver can call IoCompleteRequest again later, and the walk then continues from the
            // next location up.
            if (result == STATUS_MORE_PROCESSING_REQUIRED) {
                // The IRP belongs to the routine's driver again; it may complete or free it later.
                if (km::LiveIrp(Irp) != nullptr) {
                    host->Completing = false;
                }
                return;
            }
            if (km::LiveIrp(Irp) == nullptr) {
                Fault("a completion routine freed its IRP without returning STATUS_MORE_PROCESSING_REQUIRED");
                return;
            }
        } else if (Irp->PendingReturned && upperExists) {
            // Without a routine to call, the pending mark moves up a level, so the upper driver's
            // location also shows pending.
            IoMarkIrpPending(Irp); // the upper driver's location inherits the pending mark
        }
    }
    // Done is set and Completions counted only once the walk passes the top location.
    // SendIrpAndWait waits on exactly that.
    host->Completing = false;
    host->Done = true;
    ++host->Completions;
    if (!host->IoManagerOwned) {
        Fault("an IRP from IoAllocateIrp was completed past its top location; the allocating driver's "
              "completion routine must return STATUS_MORE_PROCESSING_REQUIRED");
    }
}

VOID PoStartNextPowerIrp(PIRP Irp) {
    // Only checks that the IRP exists; nothing here orders power IRPs.
    if (km::LiveIrp(Irp) == nullptr) {
        Fault("PoStartNextPowerIrp on an IRP that does not exist");
    }
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // Power IRPs take the same path as any other IRP.
    return IoCallDriver(DeviceObject, Irp);
}
