// The stand-in as strict as a multiprocessor kernel: a timer's DPC running on the second processor
// after a cancel has returned, sleeps that end on the clock tick, and a deleted device that user
// handles still reach.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Runs {
    std::vector<vclock::Time> at;
};

VOID CountDpc(PKDPC, PVOID context, PVOID, PVOID) {
    static_cast<Runs*>(context)->at.push_back(vclock::Now());
}

LARGE_INTEGER Relative(vclock::Time t) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(t / 100);
    return due;
}

constexpr vclock::Time kMs = vclock::kMillisecond;

class SecondProcessor : public ::testing::Test {
protected:
    void SetUp() override {
        km::SetTimerDpcLatency(2 * kMs);
        KeInitializeTimer(&timer);
        KeInitializeDpc(&dpc, CountDpc, &runs);
    }
    KTIMER timer;
    KDPC dpc;
    Runs runs;
};

// Inside the window between expiry and the DPC's run, neither a cancel nor a removal of the DPC
// stops it; a restart arms the timer again and the old DPC still runs.
TEST_F(SecondProcessor, DpcTakenAtExpiryRunsDespiteCancelOrRestart) {
    enum Action { Cancel, RemoveDpc, Restart };
    for (Action action : {Cancel, RemoveDpc, Restart}) {
        SCOPED_TRACE(static_cast<int>(action));
        runs.at.clear();
        const vclock::Time start = vclock::Now();
        KeSetTimer(&timer, Relative(10 * kMs), &dpc);
        km::RunFor(10 * kMs + kMs / 2); // expired, DPC in flight on the other processor
        EXPECT_TRUE(runs.at.empty());
        EXPECT_EQ(km::TimerDpcsInFlight(), 1);
        switch (action) {
        case Cancel:
            EXPECT_FALSE(KeCancelTimer(&timer));
            break;
        case RemoveDpc:
            EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
            break;
        case Restart:
            EXPECT_FALSE(KeSetTimer(&timer, Relative(20 * kMs), &dpc));
            break;
        }
        km::RunFor(5 * kMs);
        ASSERT_EQ(runs.at.size(), 1u);
        EXPECT_EQ(runs.at[0] - start, 12 * kMs);
        EXPECT_EQ(km::TimerDpcsInFlight(), 0);
        km::RunFor(30 * kMs);
        EXPECT_EQ(runs.at.size(), action == Restart ? 2u : 1u);
    }
}

// A cancel before expiry still stops the DPC, latency or not.
TEST_F(SecondProcessor, CancelBeforeExpiryStopsTheDpc) {
    KeSetTimer(&timer, Relative(10 * kMs), &dpc);
    km::RunFor(9 * kMs);
    EXPECT_TRUE(KeCancelTimer(&timer));
    km::RunFor(20 * kMs);
    EXPECT_TRUE(runs.at.empty());
}

TEST_F(SecondProcessor, FlushWaitsForDpcsInFlight) {
    KeSetTimer(&timer, Relative(1 * kMs), &dpc);
    km::RunFor(kMs);
    ASSERT_EQ(km::TimerDpcsInFlight(), 1);
    KeFlushQueuedDpcs();
    EXPECT_EQ(runs.at.size(), 1u);
    EXPECT_EQ(km::TimerDpcsInFlight(), 0);
    km::RunFor(10 * kMs);
    EXPECT_EQ(runs.at.size(), 1u) << "ran once";
}

TEST_F(SecondProcessor, FlushAboveWaitLevelIsAFault) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    {
        km::test::ExpectFaults expect("KeFlushQueuedDpcs above PASSIVE_LEVEL");
        KeFlushQueuedDpcs();
    }
    KeLowerIrql(old);
}

// A device deleted while a DPC of its extension is still to run on the other processor.
TEST_F(SecondProcessor, DeletingADeviceWithItsDpcInFlightIsAFault) {
    PDRIVER_OBJECT driver =
        km::LoadDriver(L"\\Driver\\Strict", [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; });
    struct Extension {
        KTIMER Timer;
        KDPC Dpc;
    };
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
              STATUS_SUCCESS);
    auto* extension = static_cast<Extension*>(device->DeviceExtension);
    KeInitializeTimer(&extension->Timer);
    KeInitializeDpc(&extension->Dpc, CountDpc, &runs);
    KeSetTimer(&extension->Timer, Relative(kMs), &extension->Dpc);
    km::RunFor(kMs);
    EXPECT_FALSE(KeCancelTimer(&extension->Timer)); // too late: it is running elsewhere
    {
        km::test::ExpectFaults expect("still running on the other processor");
        IoDeleteDevice(device);
    }
    km::RunFor(10 * kMs);
    EXPECT_TRUE(runs.at.empty()) << "the dropped DPC never touches the freed extension";
}

// ---- Clock tick ------------------------------------------------------------------------------------

struct DelayCase {
    vclock::Time tick;
    vclock::Time asked;
    vclock::Time waited;
};

TEST(ClockTick, DelaysEndOnWholeTicks) {
    const DelayCase cases[] = {
        {km::kDefaultClockTick, 1 * kMs, 15625 * vclock::kMicrosecond},
        {km::kDefaultClockTick, 15625 * vclock::kMicrosecond, 15625 * vclock::kMicrosecond},
        {km::kDefaultClockTick, 16 * kMs, 31250 * vclock::kMicrosecond},
        {1 * kMs, 1 * kMs, 1 * kMs},
        {1 * kMs, 2500 * vclock::kMicrosecond, 3 * kMs},
        {500 * vclock::kMicrosecond, 1 * kMs, 1 * kMs},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << " asked " << c.asked);
        km::ResetMachine();
        if (c.tick != km::kDefaultClockTick) {
            km::SetClockTick(c.tick);
        }
        const ULONGLONG before = KeQueryInterruptTime();
        LARGE_INTEGER interval = Relative(c.asked);
        EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
        EXPECT_EQ(vclock::Now(), c.waited);
        EXPECT_EQ((KeQueryInterruptTime() - before) * 100, c.waited);
    }
}

TEST(ClockTick, InterruptTimeFollowsTheClock) {
    EXPECT_EQ(KeQueryInterruptTime(), 0u);
    km::RunFor(1234 * vclock::kMicrosecond);
    EXPECT_EQ(KeQueryInterruptTime(), 12340u);
    KeStallExecutionProcessor(10); // a busy-wait is exact, not rounded to ticks
    EXPECT_EQ(KeQueryInterruptTime(), 12440u);
}

// ---- A deleted device with an open handle ----------------------------------------------------------

struct Seen {
    std::vector<UCHAR> majors;
};
Seen* g_seen = nullptr;

NTSTATUS RecordingDispatch(PDEVICE_OBJECT, PIRP irp) {
    g_seen->majors.push_back(IoGetCurrentIrpStackLocation(irp)->MajorFunction);
    irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS RecordingEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (int major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major) {
        driver->MajorFunction[major] = RecordingDispatch;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = [](PDEVICE_OBJECT, PIRP irp) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    return STATUS_SUCCESS;
}

// As on Windows, deleting a device does not close the handles user mode holds on it: their
// requests still reach the driver, no new open finds the device, and the device object goes once
// the last handle is closed.
TEST(DeletedDevice, OpenHandlesStillReachTheDriverUntilClosed) {
    Seen seen;
    g_seen = &seen;
    PDRIVER_OBJECT driver = km::LoadDriver(L"\\Driver\\Channel", RecordingEntry);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\Device\\Channel");
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 16, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, L"\\DosDevices\\Channel");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    const std::uintptr_t handle = km::UserCreateFile("\\\\.\\Channel", &status);
    ASSERT_NE(handle, 0u);

    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(device);
    EXPECT_FALSE(km::DeviceExists(device));
    EXPECT_EQ(km::UserCreateFile("\\\\.\\Channel", &status), 0u);

    UCHAR buffer[4] = {};
    ULONG returned = 0;
    EXPECT_EQ(km::UserDeviceIoControl(handle,
                                      CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS),
                                      buffer, sizeof buffer, buffer, sizeof buffer, &returned),
              STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(seen.majors, (std::vector<UCHAR>{IRP_MJ_DEVICE_CONTROL}));
    km::UserCloseFile(handle);
    EXPECT_EQ(seen.majors, (std::vector<UCHAR>{IRP_MJ_DEVICE_CONTROL, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
    EXPECT_EQ(km::UserDeviceIoControl(handle, 0, nullptr, 0, nullptr, 0, &returned), STATUS_INVALID_HANDLE);
    g_seen = nullptr;
}

// The driver is unloaded (a driver change) while user mode still holds a handle on its deleted
// device: the driver object stays, the handle's requests and its close still reach the driver's
// routines, and the object goes with the last handle.
TEST(DeletedDevice, DriverUnloadWaitsForTheLastHandle) {
    Seen seen;
    g_seen = &seen;
    PDRIVER_OBJECT driver = km::LoadDriver(L"\\Driver\\Channel", RecordingEntry);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"\\Device\\Channel");
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 16, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, L"\\DosDevices\\Channel");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    const std::uintptr_t handle = km::UserCreateFile("\\\\.\\Channel", &status);
    ASSERT_NE(handle, 0u);
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(device);
    km::UnloadDriver(driver);

    UCHAR buffer[4] = {};
    ULONG returned = 0;
    EXPECT_EQ(km::UserDeviceIoControl(handle,
                                      CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS),
                                      buffer, sizeof buffer, buffer, sizeof buffer, &returned),
              STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(km::UserCloseFile(handle), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(seen.majors, (std::vector<UCHAR>{IRP_MJ_DEVICE_CONTROL, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
    {
        km::test::ExpectFaults expect("not loaded");
        km::UnloadDriver(driver); // gone with the last handle
    }
    g_seen = nullptr;
}

} // namespace
