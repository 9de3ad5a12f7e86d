// Device objects, stacks, names, symbolic links and the user-mode device channel.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Dispatch is a plain function with no context, so the major codes it sees go to this global; the
// fixture constructor clears it for each test.
std::vector<std::string> majors; // major functions seen by the test driver, in order

// Completes every request at once with success; for device control it reverses the first min(in,
// out) bytes of the system buffer in place.
NTSTATUS Dispatch(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION sl = IoGetCurrentIrpStackLocation(irp);
    majors.push_back(std::to_string(sl->MajorFunction));
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = STATUS_SUCCESS;
    if (sl->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        // Echo: reverse the input into the output, reporting min(in, out) bytes.
        ULONG in = sl->Parameters.DeviceIoControl.InputBufferLength;
        ULONG out = sl->Parameters.DeviceIoControl.OutputBufferLength;
        auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        ULONG n = in < out ? in : out;
        // With in 4 and out 2, n is 2: the buffer {1,2,3,4} becomes {2,1,3,4} and only the first
        // two bytes are reported.
        for (ULONG i = 0; i < n / 2; ++i) {
            UCHAR t = buffer[i];
            buffer[i] = buffer[n - 1 - i];
            buffer[n - 1 - i] = t;
        }
        // Code 0x22E000 reports one byte more than the output buffer holds, which the
        // overlong-reply test uses to provoke the clip; every other code reports n.
        irp->IoStatus.Information = sl->Parameters.DeviceIoControl.IoControlCode == 0x22E000 ? out + 1 : n;
    }
    // The status is read before IoCompleteRequest because the IRP must not be touched once it is
    // completed.
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Routes every major function to Dispatch, so create, cleanup and close are all recorded in
// majors.
NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (auto& major : driver->MajorFunction) {
        major = Dispatch;
    }
    return STATUS_SUCCESS;
}

class Devices : public ::testing::Test {
protected:
    Devices() {
        majors.clear();
        driver = km::LoadDriver(L"\\Driver\\DeviceTest", Entry);
    }

    // A null name creates an unnamed device; status is written only when the caller asks for it,
    // and the returned pointer starts as null.
    PDEVICE_OBJECT Create(const wchar_t* name, ULONG extension = 0, NTSTATUS* status = nullptr) {
        UNICODE_STRING text;
        RtlInitUnicodeString(&text, name);
        PDEVICE_OBJECT device = nullptr;
        NTSTATUS result =
            IoCreateDevice(driver, extension, name ? &text : nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
        if (status != nullptr) {
            *status = result;
        }
        return device;
    }

    NTSTATUS Link(const wchar_t* link, const wchar_t* target) {
        UNICODE_STRING l, t;
        RtlInitUnicodeString(&l, link);
        RtlInitUnicodeString(&t, target);
        return IoCreateSymbolicLink(&l, &t);
    }

    // Set once in the constructor; every Create call makes its devices under this driver.
    PDRIVER_OBJECT driver = nullptr;
};

// The 100-byte extension must read as zeros and the new device must be the head of its driver's
// device list.
TEST_F(Devices, CreationGivesAZeroedExtensionAndTheInitialisingFlag) {
    PDEVICE_OBJECT device = Create(nullptr, 100);
    ASSERT_NE(nullptr, device);
    auto* bytes = static_cast<unsigned char*>(device->DeviceExtension);
    EXPECT_EQ(std::vector<unsigned char>(100, 0), std::vector<unsigned char>(bytes, bytes + 100));
    EXPECT_TRUE(device->Flags & DO_DEVICE_INITIALIZING);
    EXPECT_EQ(1, device->StackSize);
    EXPECT_EQ(driver, device->DriverObject);
    EXPECT_EQ(device, driver->DeviceObject);
    EXPECT_EQ(1u, km::AllocationCount());
}

// The second name differs only in case yet collides, so device names compare without regard to
// case.
TEST_F(Devices, ASecondDeviceWithTheSameNameCollides) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDEVICE_OBJECT first = Create(L"\\Device\\ZYR", 0, &status);
    EXPECT_EQ(STATUS_SUCCESS, status);
    EXPECT_EQ(nullptr, Create(L"\\Device\\zyr", 0, &status));
    EXPECT_EQ(STATUS_OBJECT_NAME_COLLISION, status);
    EXPECT_EQ(first, km::FindDevice(L"\\Device\\ZYR"));
    // Once deleted, the name is free again.
    IoDeleteDevice(first);
    EXPECT_NE(nullptr, Create(L"\\Device\\ZYR", 0, &status));
    EXPECT_EQ(STATUS_SUCCESS, status);
}

// Attaching to the PDO lands on the current top, the FDO; each StackSize is one more than the
// device below, so PDO 1, FDO 2, filter 3. IoDetachDevice(fdo) removes whatever sits on the FDO,
// here the filter.
TEST_F(Devices, AttachGoesToTheTopOfTheStack) {
    PDEVICE_OBJECT pdo = Create(nullptr);
    PDEVICE_OBJECT fdo = Create(nullptr);
    PDEVICE_OBJECT filter = Create(nullptr);
    EXPECT_EQ(pdo, IoAttachDeviceToDeviceStack(fdo, pdo));
    EXPECT_EQ(fdo, IoAttachDeviceToDeviceStack(filter, pdo)) << "attached above the FDO, not the PDO";
    EXPECT_EQ(3, filter->StackSize);
    EXPECT_EQ(filter, km::TopOfStack(pdo));
    EXPECT_EQ(fdo, km::LowerDeviceOf(filter));
    IoDetachDevice(fdo);
    EXPECT_EQ(nullptr, km::LowerDeviceOf(filter));
    EXPECT_EQ(fdo, km::TopOfStack(pdo));
}

// Deleting a device still attached to one below is refused with a fault; after the detach the
// delete succeeds, and deleting the same pointer again faults.
TEST_F(Devices, DeleteMisuseIsAFault) {
    PDEVICE_OBJECT pdo = Create(nullptr);
    PDEVICE_OBJECT filter = Create(nullptr);
    IoAttachDeviceToDeviceStack(filter, pdo);
    {
        km::test::ExpectFaults expect("still attached");
        IoDeleteDevice(filter);
    }
    EXPECT_TRUE(km::DeviceExists(filter)) << "the refused delete did nothing";
    IoDetachDevice(pdo);
    IoDeleteDevice(filter);
    EXPECT_FALSE(km::DeviceExists(filter));
    {
        km::test::ExpectFaults expect("already deleted");
        IoDeleteDevice(filter);
    }
}

// After IoDeleteDevice the lower device is gone by name and by lookup, yet its memory stays until
// the filter detaches; deleting the filter then leaves the driver with no devices.
TEST_F(Devices, ALowerDeviceDeletedUnderAnAttachedFilterLivesUntilTheDetach) {
    // PnP removal order: the lower driver deletes its device before the filter above detaches.
    PDEVICE_OBJECT lower = Create(L"\\Device\\Lower", 16);
    PDEVICE_OBJECT filter = Create(nullptr);
    IoAttachDeviceToDeviceStack(filter, lower);
    IoDeleteDevice(lower);
    EXPECT_FALSE(km::DeviceExists(lower));
    EXPECT_EQ(nullptr, km::FindDevice(L"\\Device\\Lower"));
    EXPECT_EQ(filter, lower->AttachedDevice) << "the object itself is still readable";
    IoDetachDevice(lower);
    IoDeleteDevice(filter);
    EXPECT_EQ(nullptr, driver->DeviceObject);
}

// The extension holds a timer due 1 ms ahead, relative because the due time is negative and in 100
// ns units.
TEST_F(Devices, DeletingADeviceWithASetTimerInsideIsAFault) {
    PDEVICE_OBJECT device = Create(nullptr, sizeof(KTIMER));
    auto* timer = static_cast<PKTIMER>(device->DeviceExtension);
    KeInitializeTimer(timer);
    LARGE_INTEGER due;
    due.QuadPart = -10000;
    KeSetTimer(timer, due, nullptr);
    {
        km::test::ExpectFaults expect("timer");
        IoDeleteDevice(device);
    }
    // Running 10 ms of virtual time passes that due time, so a timer left queued would fire into
    // the freed extension.
    km::RunFor(10 * vclock::kMillisecond); // the cancelled timer touches no freed memory
}

// Each row creates a link under one spelling, finds it under the other spelling or case, refuses a
// second link there and deletes it, so the next row starts with the name free.
TEST_F(Devices, SymbolicLinksResolveUnderBothSpellings) {
    struct Row {
        const wchar_t* created;
        const wchar_t* looked;
    } rows[] = {
        {L"\\DosDevices\\ZYR", L"\\??\\ZYR"},
        {L"\\??\\ZYR", L"\\DosDevices\\ZYR"},
        {L"\\DosDevices\\ZYR", L"\\DosDevices\\zyr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << (&row - rows));
        EXPECT_EQ(STATUS_SUCCESS, Link(row.created, L"\\Device\\ZYR"));
        EXPECT_EQ(L"\\Device\\ZYR", km::SymbolicLinkTarget(row.looked));
        EXPECT_EQ(STATUS_OBJECT_NAME_COLLISION, Link(row.looked, L"\\Device\\Other"));
        UNICODE_STRING l;
        RtlInitUnicodeString(&l, row.looked);
        EXPECT_EQ(STATUS_SUCCESS, IoDeleteSymbolicLink(&l));
        EXPECT_EQ(L"", km::SymbolicLinkTarget(row.created));
        EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, IoDeleteSymbolicLink(&l));
    }
}

// While DO_DEVICE_INITIALIZING is set the device refuses opens; clearing it is the step a driver
// takes once the device is ready.
TEST_F(Devices, UserChannelOpensThroughTheLinkAndCopiesBufferedData) {
    PDEVICE_OBJECT control = Create(L"\\Device\\ZYR");
    ASSERT_EQ(STATUS_SUCCESS, Link(L"\\DosDevices\\ZYR", L"\\Device\\ZYR"));
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_EQ(0u, km::UserCreateFile("\\\\.\\ZYR", &status)) << "still initialising";
    EXPECT_EQ(STATUS_NO_SUCH_DEVICE, status);
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    EXPECT_EQ(0u, km::UserCreateFile("\\\\.\\NOPE", &status));
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, status);

    std::uintptr_t handle = km::UserCreateFile("\\\\.\\ZYR", &status);
    ASSERT_NE(0u, handle);
    EXPECT_EQ(STATUS_SUCCESS, status);

    // Each row holds the lengths passed to the device control, the count expected in returned and
    // the bytes expected in out afterwards.
    struct Row {
        ULONG inLength, outLength, returned;
        std::vector<UCHAR> expect;
    } rows[] = {
        {4, 4, 4, {4, 3, 2, 1}},
        {4, 2, 2, {2, 1}},       // output shorter than input: the system buffer holds the larger
        {2, 4, 2, {2, 1, 0, 0}}, // only Information bytes come back
        {0, 4, 0, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "in " << row.inLength << " out " << row.outLength);
        const UCHAR in[4] = {1, 2, 3, 4};
        std::vector<UCHAR> out(row.outLength, 0);
        // Preset to 99 so a row expecting 0 proves the count was written.
        ULONG returned = 99;
        // Any code other than 0x22E000 takes Dispatch's min(in, out) path.
        EXPECT_EQ(STATUS_SUCCESS, km::UserDeviceIoControl(handle, 0x22E004, in, row.inLength, out.data(),
                                                          row.outLength, &returned));
        EXPECT_EQ(row.returned, returned);
        EXPECT_EQ(row.expect, out);
    }
    EXPECT_EQ(STATUS_SUCCESS, km::UserCloseFile(handle));
    // The codes are decimal major numbers: create 0, device control 14, cleanup 18, close 2;
    // closing the handle again is rejected.
    EXPECT_EQ((std::vector<std::string>{"0", "14", "14", "14", "14", "18", "2"}), majors)
        << "create, four device controls, cleanup, close";
    EXPECT_EQ(STATUS_INVALID_HANDLE, km::UserCloseFile(handle));
}

TEST_F(Devices, OverlongBufferedReplyIsAFaultAndIsClipped) {
    PDEVICE_OBJECT control = Create(L"\\Device\\ZYR");
    control->Flags &= ~DO_DEVICE_INITIALIZING;
    Link(L"\\??\\ZYR", L"\\Device\\ZYR");
    std::uintptr_t handle = km::UserCreateFile("\\\\.\\ZYR", nullptr);
    UCHAR out[4] = {};
    ULONG returned = 0;
    {
        km::test::ExpectFaults expect("output bytes");
        km::UserDeviceIoControl(handle, 0x22E000, nullptr, 0, out, sizeof out, &returned);
    }
    EXPECT_EQ(4u, returned);
    km::UserCloseFile(handle);
}

} // namespace
