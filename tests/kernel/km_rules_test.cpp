// Rules of the stand-in that span calls: how long a DPC may run, releasing a named event that a DPC
// may still hold, port I/O after the port driver has let go of the controller, and remove locks.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr vclock::Time kUs = vclock::kMicrosecond;
constexpr vclock::Time kMs = vclock::kMillisecond;

// Turns a virtual-clock span into a negative count of 100 ns units, which KeSetTimer takes as a
// time relative to now. Clock units are nanoseconds, so Relative(kMs) gives -1,000,000 / 100 =
// -10000.
LARGE_INTEGER Relative(vclock::Time t) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(t / 100);
    return due;
}

// Set for each row before the timer is armed, and read only when StallingDpc runs, so the DPC's
// run time equals the row's stall.
ULONG g_stallMicroseconds = 0;

// Busy-waits for the row's microseconds. The stall is the DPC's whole run time, which is the thing
// the limit checks.
VOID StallingDpc(PKDPC, PVOID, PVOID, PVOID) {
    KeStallExecutionProcessor(g_stallMicroseconds);
}

// A DPC that busy-waits past the limit is a fault, on this processor and on the other one; up to
// the limit it is not.
TEST(DpcRunTime, ADpcRunningPastOneMillisecondIsAFault) {
    // A latency of 0 keeps the DPC on this processor at expiry. A non-zero latency puts it on the
    // other processor that many clock units after expiry.
    struct Row {
        ULONG stall;
        vclock::Time latency; // 0: the DPC runs on this processor
        bool fault;
    };
    // 1000 us is exactly the limit and passes, while 1001 us faults. The same limit holds on the
    // other processor: with 3 ms latency, 1000 us passes and 2000 us faults.
    const Row rows[] = {
        {50, 0, false},   {1000, 0, false},       {1001, 0, true},
        {45000, 0, true}, {1000, 3 * kMs, false}, {2000, 3 * kMs, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.stall << " us, latency " << row.latency);
        km::ResetMachine();
        km::SetTimerDpcLatency(row.latency);
        g_stallMicroseconds = row.stall;
        KTIMER timer;
        KDPC dpc;
        KeInitializeTimer(&timer);
        KeInitializeDpc(&dpc, StallingDpc, nullptr);
        // Due 1 ms ahead. The 60 ms run covers expiry plus the largest latency and stall: 1 + 3 +
        // 45 = 49 ms.
        KeSetTimer(&timer, Relative(kMs), &dpc);
        if (row.fault) {
            km::test::ExpectFaults expect("DPC routine ran for");
            km::RunFor(10 * kMs + 50 * kMs);
        } else {
            km::RunFor(10 * kMs + 50 * kMs);
            EXPECT_TRUE(km::Faults().empty());
        }
        // Faulting or not, the DPC has finished by the end of the run, so none is left in flight
        // to leak into the next row.
        EXPECT_EQ(km::TimerDpcsInFlight(), 0);
    }
}

// ---- Named events a DPC used ------------------------------------------------------------------

struct EventUse {
    // The kernel pointer from IoCreateNotificationEvent. It reaches SetFromDpc through the DPC
    // context, which is how a DPC comes to hold it.
    PKEVENT event;
};

// Sets the event through the pointer it was given, at DISPATCH_LEVEL, where the DPC runs.
VOID SetFromDpc(PKDPC, PVOID context, PVOID, PVOID) {
    KeSetEvent(static_cast<EventUse*>(context)->event, IO_NO_INCREMENT, FALSE);
}

// The driver opened the event, a DPC set it; releasing the handle is allowed only once a flush has
// waited for every DPC that may still hold the pointer. Events only touched at PASSIVE_LEVEL are
// not concerned.
TEST(EventRelease, AnEventADpcUsedIsReleasedOnlyAfterAFlush) {
    struct Row {
        bool setInDpc;
        bool flushFirst;
        bool fault;
    };
    // A DPC set with no flush faults on close. A DPC set followed by a flush closes cleanly. A set
    // at PASSIVE_LEVEL with no flush also closes cleanly.
    const Row rows[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "dpc " << row.setInDpc << " flush " << row.flushFirst);
        km::ResetMachine();
        // The user side creates the named event first. The kernel side then opens the same object
        // by its \BaseNamedObjects name, so a set from either side is seen by the other.
        const std::uintptr_t user = km::UserCreateEvent(L"Global\\Probe", true, false);
        ASSERT_NE(user, 0u);
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, L"\\BaseNamedObjects\\Global\\Probe");
        HANDLE handle = nullptr;
        EventUse use{IoCreateNotificationEvent(&name, &handle)};
        ASSERT_NE(use.event, nullptr);
        KDPC dpc;
        KeInitializeDpc(&dpc, SetFromDpc, &use);
        if (row.setInDpc) {
            // Inserted at PASSIVE_LEVEL, the DPC runs at once, so the user side already sees the
            // event signalled on the next check.
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
        } else {
            KeSetEvent(use.event, IO_NO_INCREMENT, FALSE);
        }
        EXPECT_TRUE(km::UserEventSignaled(user));
        if (row.flushFirst) {
            // Waits for every queued or in-flight DPC. After it, no DPC can still hold use.event,
            // so the close is allowed.
            KeFlushQueuedDpcs();
        }
        if (row.fault) {
            km::test::ExpectFaults expect("a DPC may still hold it");
            ZwClose(handle);
        } else {
            EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
        }
        // The user handle is closed in every row, after the kernel handle is gone.
        EXPECT_TRUE(km::UserCloseEvent(user));
    }
}

// ---- Ports after the port driver stopped --------------------------------------------------------

TEST(PortHold, PortIoBetweenReleaseAndClaimIsAFault) {
    // Counts only the reads that reach the read handler, so a refused read shows up as a missing
    // count.
    int reads = 0;
    km::ConnectPorts(
        [&reads](USHORT) {
            ++reads;
            // A fixed value, so each allowed read can be checked against it.
            return static_cast<UCHAR>(0x1C);
        },
        [](USHORT, UCHAR) {});
    // Port numbers are passed to READ_PORT_UCHAR and WRITE_PORT_UCHAR cast to pointers.
    PUCHAR status = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0x64));
    EXPECT_EQ(READ_PORT_UCHAR(status), 0x1C) << "ports nobody claimed are not checked";
    km::ClaimPorts();
    EXPECT_EQ(READ_PORT_UCHAR(status), 0x1C);
    // From here until the next ClaimPorts, any port read or write faults.
    km::ReleasePorts();
    {
        km::test::ExpectFaults expect("after the port driver released the controller");
        READ_PORT_UCHAR(status);
        WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0x60)), 0xF4);
        // Both the read and the write are caught, one fault each.
        EXPECT_EQ(expect.Count(), 2);
    }
    // The two reads are the one before ClaimPorts and the one after it. The read made after the
    // release is not among them.
    EXPECT_EQ(reads, 2) << "the refused read did not reach the controller";
    km::ClaimPorts();
    EXPECT_EQ(READ_PORT_UCHAR(status), 0x1C);
    // Drops the handlers, since the read handler captures the local reads by reference and must
    // not outlive this test.
    km::ConnectPorts(nullptr, nullptr);
}

// ---- Remove locks --------------------------------------------------------------------------------

struct LockHolder {
    // The lock the DPC releases when its timer fires.
    IO_REMOVE_LOCK* lock;
    // The virtual time of the release. It stays 0 until the DPC has run.
    vclock::Time releasedAt = 0;
};

// Releases with the same tag the test acquired with (&holder). Stamping the time first lets the
// test match the waiter's return to this moment.
VOID ReleaseFromDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto* holder = static_cast<LockHolder*>(context);
    holder->releasedAt = vclock::Now();
    IoReleaseRemoveLock(holder->lock, holder);
}

// Removal waits for a holder that lets go 40 ms later; after it has begun, acquisitions fail.
TEST(RemoveLock, ReleaseAndWaitWaitsForTheLastHolder) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0, 0, 0);
    LockHolder holder{&lock};
    // The first holder, tagged &holder. Only the DPC armed below lets it go.
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &holder), STATUS_SUCCESS);
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, ReleaseFromDpc, &holder);
    KeSetTimer(&timer, Relative(40 * kMs), &dpc);

    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS); // the removal's own hold
    const vclock::Time start = vclock::Now();
    // Drops the removal's own hold and runs the clock until the holder's DPC releases at 40 ms.
    IoReleaseRemoveLockAndWait(&lock, nullptr);
    EXPECT_NE(holder.releasedAt, 0u);
    EXPECT_EQ(vclock::Now(), holder.releasedAt) << "it returned as the holder let go, not before";
    EXPECT_GE(vclock::Now() - start, 40 * kMs);
    // Once removal has begun, every new acquire is refused.
    EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
}

TEST(RemoveLock, ReleaseAndWaitReturnsAtOnceWithoutOtherHolders) {
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0, 0, 0);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
    // A matched acquire and release leaves no holder behind, so the next wait has nobody to wait
    // for.
    IoReleaseRemoveLock(&lock, nullptr);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
    const vclock::Time start = vclock::Now();
    IoReleaseRemoveLockAndWait(&lock, nullptr);
    // With no other holder, the wait returns without moving the clock.
    EXPECT_EQ(vclock::Now(), start);
}

TEST(RemoveLock, MisuseIsAFault) {
    struct Row {
        const char* name;
        const char* fault;
        void (*run)(IO_REMOVE_LOCK* lock);
    };
    // Each row runs on a fresh machine and a freshly initialised lock, and must raise the fault
    // text named in the row.
    const Row rows[] = {
        {"release without acquire", "without a matching",
         [](IO_REMOVE_LOCK* lock) { IoReleaseRemoveLock(lock, nullptr); }},
        {"wait without holding", "does not hold",
         [](IO_REMOVE_LOCK* lock) { IoReleaseRemoveLockAndWait(lock, nullptr); }},
        {"wait twice", "twice",
         [](IO_REMOVE_LOCK* lock) {
             IoAcquireRemoveLock(lock, nullptr);
             IoReleaseRemoveLockAndWait(lock, nullptr);
             // The first wait already began removal and dropped the hold, so this second wait is
             // the misuse.
             IoReleaseRemoveLockAndWait(lock, nullptr);
         }},
        {"wait at DISPATCH_LEVEL", "above PASSIVE_LEVEL",
         [](IO_REMOVE_LOCK* lock) {
             IoAcquireRemoveLock(lock, nullptr);
             KIRQL old;
             // The wait must run at PASSIVE_LEVEL, so raising first turns the wait into the
             // misuse. The level is lowered again afterwards either way.
             KeRaiseIrql(DISPATCH_LEVEL, &old);
             IoReleaseRemoveLockAndWait(lock, nullptr);
             KeLowerIrql(old);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        km::ResetMachine();
        IO_REMOVE_LOCK lock;
        IoInitializeRemoveLock(&lock, 0, 0, 0);
        km::test::ExpectFaults expect(row.fault);
        row.run(&lock);
    }
    // Zero-filled but never passed through IoInitializeRemoveLock, so the first acquire faults.
    IO_REMOVE_LOCK never{};
    km::test::ExpectFaults expect("never initialised");
    IoAcquireRemoveLock(&never, nullptr);
}

} // namespace
