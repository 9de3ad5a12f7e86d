// The frame on a bare stack: the filter attached to a recording lower device, requests sent to it
// directly (create before connect, a second filter device, dispatch on the control device).
#include <gtest/gtest.h>

#include <vector>

#include "driver/device_context.h"
#include "driver/frame.h"
#include "platform/kernel/km_sim.h"

namespace {

// One request as the recorder saw it. statusOnArrival is the IoStatus.Status it came down with,
// which reveals the status the filter set before forwarding.
struct SeenIrp {
    UCHAR major;
    UCHAR minor;
    NTSTATUS statusOnArrival;
};

// Global because dispatch routines get no test context. Null outside a test, so requests sent
// during teardown are not recorded.
std::vector<SeenIrp>* g_seen = nullptr;

// The lower driver: records every request with the status it arrived with and completes it with
// that status.
NTSTATUS RecorderDispatch(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const NTSTATUS status = irp->IoStatus.Status;
    if (g_seen != nullptr) {
        g_seen->push_back({stack->MajorFunction, stack->MinorFunction, status});
    }
    // Power requests need PoStartNextPowerIrp before completion, so the next power request can be
    // delivered.
    if (stack->MajorFunction == IRP_MJ_POWER) {
        PoStartNextPowerIrp(irp);
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Routes every major function, 0 through IRP_MJ_MAXIMUM_FUNCTION, to RecorderDispatch, so whatever
// the filter forwards is seen.
NTSTATUS RecorderEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (int major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major) {
        driver->MajorFunction[major] = RecorderDispatch;
    }
    return STATUS_SUCCESS;
}

class FrameTest : public ::testing::Test {
protected:
    // The recorder is loaded first because NewPdo creates its devices under that driver. A failing
    // DriverEntry stops the test before any AddDevice.
    void SetUp() override {
        g_seen = &seen;
        recorder = km::LoadDriver(L"\\Driver\\Recorder", RecorderEntry);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        zyr = km::LoadDriver(L"\\Driver\\ZYR", DriverEntry, &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
    }
    // ResetMachine drops the devices, links and drivers, so each test builds its stack from
    // nothing.
    void TearDown() override {
        g_seen = nullptr;
        km::ResetMachine();
    }

    // Clears DO_DEVICE_INITIALIZING on the recorder's device so it can accept requests as the
    // bottom of the stack.
    PDEVICE_OBJECT NewPdo() {
        PDEVICE_OBJECT pdo = nullptr;
        EXPECT_EQ(IoCreateDevice(recorder, 0, nullptr, FILE_DEVICE_8042_PORT, 0, FALSE, &pdo),
                  STATUS_SUCCESS);
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        return pdo;
    }

    // After AddDevice attaches the filter, the top of the stack over pdo is the filter device.
    PDEVICE_OBJECT Filter(PDEVICE_OBJECT pdo) { return km::TopOfStack(pdo); }

    NTSTATUS Send(PDEVICE_OBJECT device, UCHAR major, UCHAR minor = 0) {
        PIRP irp = km::BuildIrp(device, major, minor);
        // Preset to success, so any other statusOnArrival in seen was written by the filter.
        irp->IoStatus.Status = STATUS_SUCCESS;
        return km::SendIrpAndWait(device, irp);
    }

    std::vector<SeenIrp> seen;
    PDRIVER_OBJECT recorder = nullptr;
    PDRIVER_OBJECT zyr = nullptr;
};

// Checks the filter's context after AddDevice, the control device \Device\ZYR with its
// \DosDevices\ZYR link, and the control context that points back at the filter and the lower
// device.
TEST_F(FrameTest, AddDeviceBuildsFilterAndControlDevice) {
    PDEVICE_OBJECT pdo = NewPdo();
    ASSERT_EQ(zyr->DriverExtension->AddDevice(zyr, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT filter = Filter(pdo);
    ASSERT_NE(filter, pdo);
    DeviceContext* c = static_cast<DeviceContext*>(filter->DeviceExtension);
    EXPECT_EQ(c->FilterSignature, kFilterSignature);
    EXPECT_EQ(c->LowerDevice, pdo);
    EXPECT_EQ(c->Pdo, pdo);
    EXPECT_EQ(c->SelfDevice, filter);
    EXPECT_EQ(c->DriverObject, zyr);
    EXPECT_EQ(filter->DeviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_8042_PORT)); // copied from below
    EXPECT_EQ(filter->Flags & DO_DEVICE_INITIALIZING, 0u);
    EXPECT_EQ(c->CurrentPowerState, 1u);
    EXPECT_EQ(c->PreviousPowerState, 1u);
    EXPECT_EQ(c->PacketRingLastRead, -1);
    EXPECT_EQ(c->ActivePort, kNoActivePort);
    EXPECT_EQ(c->TapAllowed, 1);
    EXPECT_EQ(c->MotionAllowed, 1);
    // Default settings: 1 at indices 0-8, 11, 12, 15, 49, 52 and 53; 9 at 10, 14 and 51; 15 at 35;
    // 5 at 36; 0 everywhere else.
    for (int i = 0; i < static_cast<int>(kSettingsBlockSize); ++i) {
        int expected = 0;
        if ((i >= 0 && i <= 8) || i == 11 || i == 12 || i == 15 || i == 49 || i == 52 || i == 53) {
            expected = 1;
        } else if (i == 10 || i == 14 || i == 51) {
            expected = 9;
        } else if (i == 35) {
            expected = 15;
        } else if (i == 36) {
            expected = 5;
        }
        EXPECT_EQ(c->SettingsBlock[i], expected) << "SettingsBlock[" << i << "]";
    }
    PDEVICE_OBJECT control = km::FindDevice(L"\\Device\\ZYR");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(c->ControlDevice, control);
    EXPECT_EQ(km::SymbolicLinkTarget(L"\\DosDevices\\ZYR"), L"\\Device\\ZYR");
    const ControlContext* cc = static_cast<const ControlContext*>(control->DeviceExtension);
    EXPECT_EQ(cc->ControlSignature, kControlSignature);
    EXPECT_EQ(cc->FilterDevice, filter);
    EXPECT_EQ(cc->LowerDevice, pdo);
}

TEST_F(FrameTest, SecondAddDeviceFails) {
    PDEVICE_OBJECT first = NewPdo();
    PDEVICE_OBJECT second = NewPdo();
    ASSERT_EQ(zyr->DriverExtension->AddDevice(zyr, first), STATUS_SUCCESS);
    // Only one filter is supported. The second AddDevice must fail and leave the second stack
    // without an attachment, while the first keeps its control device.
    EXPECT_FALSE(NT_SUCCESS(zyr->DriverExtension->AddDevice(zyr, second)));
    EXPECT_EQ(km::TopOfStack(second), second); // detached and deleted again
    EXPECT_EQ(static_cast<DeviceContext*>(Filter(first)->DeviceExtension)->ControlDevice,
              km::FindDevice(L"\\Device\\ZYR"));
}

TEST_F(FrameTest, CreateBeforeConnectReachesLowerDriverWithInvalidState) {
    PDEVICE_OBJECT pdo = NewPdo();
    ASSERT_EQ(zyr->DriverExtension->AddDevice(zyr, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT filter = Filter(pdo);
    DeviceContext* c = static_cast<DeviceContext*>(filter->DeviceExtension);
    // Before any connect, ClassService is null. The create is still forwarded, but marked
    // STATUS_INVALID_DEVICE_STATE, and the recorder completes it with that status. EnableCount
    // stays 0.
    EXPECT_EQ(Send(filter, IRP_MJ_CREATE), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].major, IRP_MJ_CREATE);
    EXPECT_EQ(seen[0].statusOnArrival, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(c->EnableCount, 0);
    // Connected: creates count, closes uncount.
    c->UpperConnectData.ClassService = reinterpret_cast<PVOID>(0x1);
    EXPECT_EQ(Send(filter, IRP_MJ_CREATE), STATUS_SUCCESS);
    EXPECT_EQ(c->EnableCount, 1);
    EXPECT_EQ(Send(filter, IRP_MJ_CLOSE), STATUS_SUCCESS);
    EXPECT_EQ(c->EnableCount, 0);
    c->UpperConnectData.ClassService = nullptr;
}

TEST_F(FrameTest, InternalRequestsOnFilter) {
    PDEVICE_OBJECT pdo = NewPdo();
    ASSERT_EQ(zyr->DriverExtension->AddDevice(zyr, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT filter = Filter(pdo);
    DeviceContext* c = static_cast<DeviceContext*>(filter->DeviceExtension);
    auto ioctl = [&](ULONG code, void* buffer, ULONG length) {
        PIRP irp = km::BuildIrp(filter, IRP_MJ_INTERNAL_DEVICE_CONTROL, 0);
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
        stack->Parameters.DeviceIoControl.IoControlCode = code;
        stack->Parameters.DeviceIoControl.InputBufferLength = length;
        stack->Parameters.DeviceIoControl.Type3InputBuffer = buffer;
        irp->IoStatus.Status = STATUS_SUCCESS;
        return km::SendIrpAndWait(filter, irp);
    };
    PDEVICE_OBJECT classDevice = reinterpret_cast<PDEVICE_OBJECT>(0x1000);
    PVOID classService = reinterpret_cast<PVOID>(0x2000);
    CONNECT_DATA connect{classDevice, classService};
    // A connect buffer one byte short of CONNECT_DATA is rejected and leaves ClassService unset.
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_MOUSE_CONNECT, &connect, sizeof(connect) - 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c->UpperConnectData.ClassService, nullptr);
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_MOUSE_CONNECT, &connect, sizeof(connect)), STATUS_SUCCESS);
    EXPECT_EQ(c->UpperConnectData.ClassDeviceObject, classDevice);
    EXPECT_EQ(c->UpperConnectData.ClassService, classService);
    // A successful connect stores the class pair and rewrites the caller's CONNECT_DATA, so the
    // filter device and its own service sit between the port and the class driver.
    EXPECT_EQ(connect.ClassDeviceObject, filter);
    EXPECT_NE(connect.ClassService, classService);
    CONNECT_DATA again{classDevice, classService};
    // A second connect is refused with a sharing violation and keeps the first class service.
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_MOUSE_CONNECT, &again, sizeof(again)), STATUS_SHARING_VIOLATION);
    EXPECT_EQ(c->UpperConnectData.ClassService, classService);
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_MOUSE_DISCONNECT, nullptr, 0), STATUS_NOT_IMPLEMENTED);

    INTERNAL_I8042_HOOK_MOUSE hook{};
    hook.Context = reinterpret_cast<PVOID>(0x3000);
    hook.CallContext = reinterpret_cast<PVOID>(0x4000);
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_I8042_HOOK_MOUSE, &hook, sizeof(hook) - 1), STATUS_INVALID_PARAMETER);
    // The hook stores the caller's Context and CallContext, then replaces Context with the filter
    // and fills IsrRoutine with its own routine.
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_I8042_HOOK_MOUSE, &hook, sizeof(hook)), STATUS_SUCCESS);
    EXPECT_EQ(c->UpperIsrContext, reinterpret_cast<PVOID>(0x3000));
    EXPECT_EQ(c->UpperIsrHook, nullptr); // none below: the filter's hook runs alone
    EXPECT_EQ(hook.Context, filter);
    EXPECT_NE(hook.IsrRoutine, nullptr);
    EXPECT_EQ(c->CallContext, reinterpret_cast<PVOID>(0x4000));

    PKINTERRUPT interrupt = reinterpret_cast<PKINTERRUPT>(0x5000);
    INTERNAL_I8042_START_INFORMATION info{sizeof(INTERNAL_I8042_START_INFORMATION), interrupt, {}};
    EXPECT_EQ(ioctl(IOCTL_INTERNAL_I8042_MOUSE_START_INFORMATION, &info, sizeof(info)), STATUS_SUCCESS);
    EXPECT_EQ(c->InterruptObject, interrupt);
    // The stored interrupt object is a fake address, so it is cleared before the test ends.
    c->InterruptObject = nullptr;
    // Passed down: connect, hook and start information reached the lower driver once each.
    int internals = 0;
    for (const SeenIrp& s : seen) {
        internals += s.major == IRP_MJ_INTERNAL_DEVICE_CONTROL;
    }
    // Three internal requests succeeded: connect, hook and start information. Each was forwarded
    // to the recorder once. The rejected and refused ones were not forwarded.
    EXPECT_EQ(internals, 3);
}

// Requests on the control device are completed by the filter driver itself with the status in each
// row, and none reaches the recorder.
TEST_F(FrameTest, ControlDeviceCompletesAtOnce) {
    PDEVICE_OBJECT pdo = NewPdo();
    ASSERT_EQ(zyr->DriverExtension->AddDevice(zyr, pdo), STATUS_SUCCESS);
    PDEVICE_OBJECT control = km::FindDevice(L"\\Device\\ZYR");
    ASSERT_NE(control, nullptr);
    struct Row {
        UCHAR major;
        NTSTATUS status;
    };
    const Row rows[] = {
        {IRP_MJ_CREATE, STATUS_SUCCESS},
        {IRP_MJ_CLOSE, STATUS_SUCCESS},
        {IRP_MJ_READ, STATUS_SUCCESS},
        {IRP_MJ_PNP, STATUS_NOT_SUPPORTED},
        {IRP_MJ_INTERNAL_DEVICE_CONTROL, STATUS_NOT_SUPPORTED},
        {IRP_MJ_DEVICE_CONTROL, STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.major));
        EXPECT_EQ(Send(control, row.major), row.status);
    }
    EXPECT_TRUE(seen.empty()); // nothing went down the mouse stack
}

} // namespace
