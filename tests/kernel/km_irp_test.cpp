// IRP routing through a three-device stack and completion back up it.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What each device of the test stack does with a request. Index 0 is the bottom device.
enum class Action { Complete, CompleteUntouched, Forward, ForwardCopy, ForwardWithRoutine, Pend };

// Shared by the free dispatch and completion routines through the global state pointer; slot 0 is
// the bottom, and by default the bottom completes while the two above forward without a location
// of their own.
struct StackState {
    Action action[3] = {Action::Complete, Action::Forward, Action::Forward};
    NTSTATUS completeWith = STATUS_SUCCESS;
    // Per device: what its completion routine returns.
    NTSTATUS routineResult[3] = {STATUS_SUCCESS, STATUS_SUCCESS, STATUS_SUCCESS};
    // Flags that ForwardWithRoutine passes to IoSetCompletionRoutine, all three by default.
    UCHAR invokeFlags = SL_INVOKE_ON_SUCCESS | SL_INVOKE_ON_ERROR | SL_INVOKE_ON_CANCEL;
    std::vector<std::string> calls;
    PIRP pended = nullptr;
    // Per owner: the PendingReturned value its routine saw.
    BOOLEAN pendingSeen[3] = {};
    PDEVICE_OBJECT routineDevice[3] = {};
    PDEVICE_OBJECT devices[3] = {};
    // Used only by the pending test, whose DPC completes the pended IRP after a delay.
    KTIMER timer;
    KDPC dpc;
};

// Set by the fixture constructor and cleared by its destructor, so the routines run only while a
// test's StackState exists.
StackState* state = nullptr;

// Maps a device to its slot in state->devices, or -1 for a device outside the stack.
int IndexOf(PDEVICE_OBJECT device) {
    for (int i = 0; i < 3; ++i) {
        if (state->devices[i] == device) {
            return i;
        }
    }
    return -1;
}

// The context carries the owning slot index as an integer; when the IRP pended below, the routine
// marks it pending again unless it keeps the IRP with STATUS_MORE_PROCESSING_REQUIRED, as the
// pending rule for completion routines requires.
NTSTATUS Routine(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    int owner = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    state->calls.push_back("routine" + std::to_string(owner));
    state->routineDevice[owner] = device;
    state->pendingSeen[owner] = irp->PendingReturned;
    if (irp->PendingReturned && state->routineResult[owner] != STATUS_MORE_PROCESSING_REQUIRED) {
        IoMarkIrpPending(irp);
    }
    return state->routineResult[owner];
}

// Acts by the device's slot; the forwarding actions call slot i - 1, so they must not be set on
// slot 0.
NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    int i = IndexOf(device);
    state->calls.push_back("dispatch" + std::to_string(i));
    switch (state->action[i]) {
    case Action::Complete:
        irp->IoStatus.Status = state->completeWith;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return state->completeWith;
    // Keeps whatever status the IRP arrived with, which PnpRequestsStartAsNotSupported relies on.
    case Action::CompleteUntouched:
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return irp->IoStatus.Status;
    case Action::ForwardCopy:
        IoCopyCurrentIrpStackLocationToNext(irp);
        return IoCallDriver(state->devices[i - 1], irp);
    // The IRP is stored so a DPC can complete it later, after this dispatch has returned
    // STATUS_PENDING.
    case Action::Pend:
        IoMarkIrpPending(irp);
        state->pended = irp;
        return STATUS_PENDING;
    case Action::Forward:
        // Skipping hands the current location to the lower driver, so this device gets no location
        // and no routine of its own.
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(state->devices[i - 1], irp);
    case Action::ForwardWithRoutine:
        IoCopyCurrentIrpStackLocationToNext(irp);
        // The slot index travels as the context pointer and comes back to Routine as owner.
        IoSetCompletionRoutine(irp, Routine, reinterpret_cast<PVOID>(static_cast<std::intptr_t>(i)),
                               (state->invokeFlags & SL_INVOKE_ON_SUCCESS) != 0,
                               (state->invokeFlags & SL_INVOKE_ON_ERROR) != 0,
                               (state->invokeFlags & SL_INVOKE_ON_CANCEL) != 0);
        return IoCallDriver(state->devices[i - 1], irp);
    }
    // Reached only with a value outside the enumeration.
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    for (auto& major : driver->MajorFunction) {
        major = Dispatch;
    }
    return STATUS_SUCCESS;
}

class IrpStack : public ::testing::Test {
protected:
    // Attaching both upper devices to devices[0] stacks devices[2] on devices[1], because each
    // attach lands on the current top; devices[2] then has StackSize 3.
    IrpStack() {
        state = &s;
        driver = km::LoadDriver(L"\\Driver\\StackTest", Entry);
        for (auto& device : s.devices) {
            EXPECT_EQ(STATUS_SUCCESS,
                      IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device));
        }
        IoAttachDeviceToDeviceStack(s.devices[1], s.devices[0]);
        IoAttachDeviceToDeviceStack(s.devices[2], s.devices[0]);
    }
    ~IrpStack() override { state = nullptr; }

    // Builds a read request for the top device and waits for its completion, returning the final
    // status.
    NTSTATUS Send() {
        PIRP irp = km::BuildIrp(s.devices[2], IRP_MJ_READ, 0);
        return km::SendIrpAndWait(s.devices[2], irp);
    }

    StackState s;
    PDRIVER_OBJECT driver = nullptr;
};

// Routines run as the completion climbs, bottom-up, and each receives its own device object rather
// than the one that completed the IRP.
TEST_F(IrpStack, CompletionRoutinesRunBottomUpWithTheirOwnDevice) {
    s.action[1] = Action::ForwardWithRoutine;
    s.action[2] = Action::ForwardWithRoutine;
    EXPECT_EQ(STATUS_SUCCESS, Send());
    EXPECT_EQ((std::vector<std::string>{"dispatch2", "dispatch1", "dispatch0", "routine1", "routine2"}),
              s.calls);
    EXPECT_EQ(s.devices[1], s.routineDevice[1]);
    EXPECT_EQ(s.devices[2], s.routineDevice[2]);
}

// Only the middle device registers a routine, and the row's flags decide whether the outcome
// invokes it; STATUS_TIMEOUT counts as success because it is not an error-class NTSTATUS.
TEST_F(IrpStack, InvokeFlagsSelectTheRoutineByOutcome) {
    struct Row {
        NTSTATUS status;
        UCHAR flags;
        bool invoked;
    } rows[] = {
        {STATUS_SUCCESS, SL_INVOKE_ON_SUCCESS, true},    {STATUS_SUCCESS, SL_INVOKE_ON_ERROR, false},
        {STATUS_UNSUCCESSFUL, SL_INVOKE_ON_ERROR, true}, {STATUS_UNSUCCESSFUL, SL_INVOKE_ON_SUCCESS, false},
        {STATUS_TIMEOUT, SL_INVOKE_ON_SUCCESS, true}, // success-class status
    };
    s.action[1] = Action::ForwardWithRoutine;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "status " << std::hex << row.status << " flags " << int(row.flags));
        s.calls.clear();
        s.completeWith = row.status;
        s.invokeFlags = row.flags;
        EXPECT_EQ(row.status, Send());
        bool invoked = !s.calls.empty() && s.calls.back() == "routine1";
        EXPECT_EQ(row.invoked, invoked);
    }
}

// The IRP is sent without waiting; IoCallDriver returns the bottom driver's status even though the
// middle routine halted the completion walk.
TEST_F(IrpStack, MoreProcessingRequiredStopsTheWalkUntilTheOwnerCompletesAgain) {
    s.action[1] = Action::ForwardWithRoutine;
    s.action[2] = Action::ForwardWithRoutine;
    s.routineResult[1] = STATUS_MORE_PROCESSING_REQUIRED;
    PIRP irp = km::BuildIrp(s.devices[2], IRP_MJ_READ, 0);
    // The middle driver's routine keeps the IRP; the test then completes it on that driver's behalf.
    EXPECT_EQ(STATUS_SUCCESS, IoCallDriver(s.devices[2], irp));
    EXPECT_EQ((std::vector<std::string>{"dispatch2", "dispatch1", "dispatch0", "routine1"}), s.calls);
    EXPECT_EQ(2, irp->CurrentLocation) << "the IRP is back at the middle driver's location";
    irp->IoStatus.Status = STATUS_SUCCESS;
    // Completing again from the middle location resumes the walk, so only the top routine runs;
    // the test then frees the IRP itself.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ("routine2", s.calls.back());
    IoFreeIrp(irp);
}

TEST_F(IrpStack, PendingReturnedPropagatesThroughLocationsWithoutRoutine) {
    struct Row {
        Action bottom;
        BOOLEAN expectPending;
    } rows[] = {{Action::Complete, FALSE}, {Action::Pend, TRUE}};
    s.action[1] = Action::ForwardCopy; // own location, no routine: the mark must travel through it
    s.action[2] = Action::ForwardWithRoutine;
    KeInitializeTimer(&s.timer);
    KeInitializeDpc(
        &s.dpc,
        [](PKDPC, PVOID, PVOID, PVOID) {
            state->pended->IoStatus.Status = STATUS_SUCCESS;
            IoCompleteRequest(state->pended, IO_NO_INCREMENT);
        },
        nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expectPending ? "bottom pends" : "bottom completes at once");
        // Seeded with 2, neither TRUE nor FALSE, so a top routine that never ran fails the
        // comparison.
        s.pendingSeen[2] = 2;
        s.action[0] = row.bottom;
        if (row.bottom == Action::Pend) {
            LARGE_INTEGER due;
            due.QuadPart = -50000; // 5 ms
            // The DPC completes the pended IRP when the timer fires, so Send waits exactly 5 ms of
            // virtual time, while an IRP completed at once takes none.
            KeSetTimer(&s.timer, due, &s.dpc);
        }
        vclock::Time start = vclock::Now();
        EXPECT_EQ(STATUS_SUCCESS, Send());
        EXPECT_EQ(row.expectPending, s.pendingSeen[2]);
        EXPECT_EQ(row.bottom == Action::Pend ? 5 * vclock::kMillisecond : 0, vclock::Now() - start);
    }
}

// The top device completes the IRP once; completing it again must fault, and the test frees it
// afterwards.
TEST_F(IrpStack, SecondCompletionIsAFault) {
    PIRP irp = km::BuildIrp(s.devices[2], IRP_MJ_READ, 0);
    s.action[2] = Action::Complete;
    EXPECT_EQ(STATUS_SUCCESS, km::SendIrpAndWait(s.devices[2], irp, vclock::kSecond, true));
    {
        km::test::ExpectFaults expect("already completed");
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    IoFreeIrp(irp);
}

TEST_F(IrpStack, CallingPastTheBottomIsAFault) {
    // An IRP with one location sent to a device that forwards it on its own location.
    s.action[1] = Action::ForwardCopy;
    // One location suffices only for the first call; copying to the next location for devices[0]
    // leaves the IRP with none.
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    {
        km::test::ExpectFaults expect("location");
        EXPECT_EQ(STATUS_INVALID_PARAMETER, IoCallDriver(s.devices[1], irp));
        // Two faults are expected, the second naming the call past the bottom, and the call
        // returns STATUS_INVALID_PARAMETER.
        ASSERT_EQ(2, expect.Count());
        EXPECT_NE(std::string::npos, expect.Seen()[1].find("past the bottom"));
    }
    EXPECT_EQ((std::vector<std::string>{"dispatch1"}), s.calls) << "the bottom device was never called";
    IoFreeIrp(irp);
}

// The top location carries a pending flag and a routine so the test can see that the copy takes
// the parameters but not Control or CompletionRoutine.
TEST_F(IrpStack, CopyToNextLeavesTheCompletionFieldsOfTheNextLocation) {
    PIRP irp = IoAllocateIrp(2, FALSE);
    PIO_STACK_LOCATION top = IoGetNextIrpStackLocation(irp);
    top->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    top->Parameters.DeviceIoControl.IoControlCode = 0x1234;
    top->Control = SL_PENDING_RETURNED;
    top->CompletionRoutine = Routine;
    // A new IRP's current location sits above its first location; stepping both counters down
    // makes the top location current.
    --irp->CurrentLocation; // make the top location current, as a dispatch routine would see it
    --irp->Tail.Overlay.CurrentStackLocation;
    IoCopyCurrentIrpStackLocationToNext(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    EXPECT_EQ(IRP_MJ_DEVICE_CONTROL, next->MajorFunction);
    EXPECT_EQ(0x1234u, next->Parameters.DeviceIoControl.IoControlCode);
    EXPECT_EQ(0, next->Control);
    EXPECT_EQ(nullptr, next->CompletionRoutine);
    IoFreeIrp(irp);
}

// An IRP from IoAllocateIrp has no location above the top device, so completing it with no routine
// of its own faults.
TEST_F(IrpStack, DriverIrpMustEndInItsOwnRoutine) {
    s.action[2] = Action::Complete;
    PIRP irp = IoAllocateIrp(s.devices[2]->StackSize, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    {
        km::test::ExpectFaults expect("STATUS_MORE_PROCESSING_REQUIRED");
        IoCallDriver(s.devices[2], irp);
    }
    IoFreeIrp(irp);

    irp = IoAllocateIrp(s.devices[2]->StackSize, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    // With a routine, the allocating driver frees the IRP there and returns
    // STATUS_MORE_PROCESSING_REQUIRED so the I/O system touches it no more; the routine sees a
    // null device.
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT device, PIRP done, PVOID) -> NTSTATUS {
            EXPECT_EQ(nullptr, device) << "the allocating driver's routine has no device location";
            IoFreeIrp(done);
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        nullptr, TRUE, TRUE, TRUE);
    EXPECT_EQ(STATUS_SUCCESS, IoCallDriver(s.devices[2], irp));
}

// A driver whose entry sets no dispatch routines still completes requests, with
// STATUS_INVALID_DEVICE_REQUEST.
TEST_F(IrpStack, UnhandledMajorFunctionCompletesAsInvalidRequest) {
    PDRIVER_OBJECT plain =
        km::LoadDriver(L"\\Driver\\Plain", [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; });
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, IoCreateDevice(plain, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device));
    PIRP irp = km::BuildIrp(device, IRP_MJ_DEVICE_CONTROL, 0);
    EXPECT_EQ(STATUS_INVALID_DEVICE_REQUEST, km::SendIrpAndWait(device, irp));
}

// BuildIrp starts a PnP IRP as STATUS_NOT_SUPPORTED and the bottom completes it untouched, so that
// status comes back; StackCount 3 matches the top device's StackSize.
TEST_F(IrpStack, PnpRequestsStartAsNotSupported) {
    s.action[0] = Action::CompleteUntouched;
    PIRP irp = km::BuildIrp(s.devices[2], IRP_MJ_PNP, IRP_MN_START_DEVICE);
    EXPECT_EQ(IRP_MN_START_DEVICE, IoGetNextIrpStackLocation(irp)->MinorFunction);
    EXPECT_EQ(3, irp->StackCount);
    EXPECT_EQ(STATUS_NOT_SUPPORTED, km::SendIrpAndWait(s.devices[2], irp));
}

} // namespace
