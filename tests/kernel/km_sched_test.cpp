// IRQL, DPCs, timers, work items, waits, mutexes and interrupts on the virtual clock.
#include "platform/kernel/km_sim.h"
#include "tests/support/km_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each entry reads "what@ms irqlN", for example "timer@4 irql2". One string comparison then checks
// order, virtual time and IRQL together.
struct Trace {
    std::vector<std::string> lines;
    void Add(const std::string& what) {
        lines.push_back(what + "@" + std::to_string(vclock::Now() / vclock::kMillisecond) + " irql" +
                        std::to_string(KeGetCurrentIrql()));
    }
};

// Points at the running fixture's Trace. Routines without a usable context, such as interrupt
// service routines and byte routines, reach it through here.
Trace* trace = nullptr;

// The context is a string literal that names the DPC in the trace.
VOID RecordDpc(PKDPC, PVOID context, PVOID, PVOID) {
    trace->Add(static_cast<const char*>(context));
}

// Clock units are nanoseconds, so dividing by 100 gives 100 ns units. The minus sign makes the
// time relative: 4 ms becomes -40000.
LARGE_INTEGER Relative(vclock::Time t) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(t / 100);
    return due;
}

class Scheduling : public ::testing::Test {
protected:
    // Work items need a device, so each test gets a loaded driver whose entry succeeds and an
    // unnamed device.
    Scheduling() {
        trace = &t;
        driver = km::LoadDriver(L"\\Driver\\SchedTest",
                                [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; });
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    }
    // Clearing the pointer stops a late callback from writing into this fixture's Trace after it
    // is destroyed.
    ~Scheduling() override { trace = nullptr; }

    Trace t;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
};

TEST_F(Scheduling, DpcsRunInOrderOnceTheProcessorDropsBelowDispatch) {
    KDPC a, b;
    KeInitializeDpc(&a, RecordDpc, const_cast<char*>("a"));
    KeInitializeDpc(&b, RecordDpc, const_cast<char*>("b"));
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_TRUE(KeInsertQueueDpc(&a, nullptr, nullptr));
    EXPECT_TRUE(KeInsertQueueDpc(&b, nullptr, nullptr));
    // A DPC already in the queue is not queued twice, which is why only two lines appear after
    // lowering.
    EXPECT_FALSE(KeInsertQueueDpc(&a, nullptr, nullptr)) << "already queued";
    EXPECT_TRUE(t.lines.empty());
    // Dropping below DISPATCH_LEVEL drains the queue in insertion order, with each DPC at irql2.
    KeLowerIrql(old);
    EXPECT_EQ((std::vector<std::string>{"a@0 irql2", "b@0 irql2"}), t.lines);
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());

    KeInsertQueueDpc(&a, nullptr, nullptr); // at PASSIVE_LEVEL: runs at once
    EXPECT_EQ(3u, t.lines.size());

    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeInsertQueueDpc(&b, nullptr, nullptr);
    // The first remove takes b out of the queue and returns TRUE. The second finds nothing queued,
    // so lowering below runs nothing and the trace stays at 3.
    EXPECT_TRUE(KeRemoveQueueDpc(&b));
    EXPECT_FALSE(KeRemoveQueueDpc(&b));
    KeLowerIrql(old);
    EXPECT_EQ(3u, t.lines.size());
}

TEST_F(Scheduling, TimerRestartReplacesTheDueTimeAndCancelStopsIt) {
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, RecordDpc, const_cast<char*>("timer"));
    // FALSE means the timer was not already pending. After the restart at 50 ms, the due time
    // becomes 50 + 100 = 150 ms.
    EXPECT_FALSE(KeSetTimer(&timer, Relative(100 * vclock::kMillisecond), &dpc));
    km::RunFor(50 * vclock::kMillisecond);
    EXPECT_TRUE(KeSetTimer(&timer, Relative(100 * vclock::kMillisecond), &dpc)) << "was still set";
    km::RunFor(99 * vclock::kMillisecond);
    EXPECT_TRUE(t.lines.empty()) << "the first due time (100 ms) was replaced";
    km::RunFor(1 * vclock::kMillisecond);
    EXPECT_EQ((std::vector<std::string>{"timer@150 irql2"}), t.lines);
    // An expired timer reads as signalled until it is set again.
    EXPECT_TRUE(KeReadStateTimer(&timer));

    // An expired timer is not pending, so setting it returns FALSE and clears its signalled state.
    EXPECT_FALSE(KeSetTimer(&timer, Relative(10 * vclock::kMillisecond), &dpc));
    EXPECT_FALSE(KeReadStateTimer(&timer));
    // The first cancel finds the pending timer and returns TRUE. The second finds nothing to
    // cancel.
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
    km::RunFor(vclock::kSecond);
    EXPECT_EQ(1u, t.lines.size());
}

TEST_F(Scheduling, AbsoluteDueTimeFollowsTheSystemClock) {
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, RecordDpc, const_cast<char*>("abs"));
    km::RunFor(5 * vclock::kMillisecond);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    LARGE_INTEGER due;
    // System time is counted in 100 ns units, so 20 * 10000 is 20 ms. A positive value is
    // absolute: 5 ms + 20 ms = 25 ms.
    due.QuadPart = now.QuadPart + 20 * 10000; // 20 ms from now
    KeSetTimer(&timer, due, &dpc);
    km::RunFor(vclock::kSecond);
    EXPECT_EQ((std::vector<std::string>{"abs@25 irql2"}), t.lines);
}

struct WorkContext {
    Trace* trace;
    const char* name;
    // A delay of 0 means the work item does not sleep.
    vclock::Time delay;
};

// Traces start and end around an optional sleep. The sleep lets the clock run, so timers can fire
// while the item is still in progress.
VOID Work(PDEVICE_OBJECT, PVOID context) {
    auto* w = static_cast<WorkContext*>(context);
    w->trace->Add(std::string(w->name) + " start");
    if (w->delay != 0) {
        LARGE_INTEGER interval = Relative(w->delay);
        EXPECT_EQ(STATUS_SUCCESS, KeDelayExecutionThread(KernelMode, FALSE, &interval));
    }
    w->trace->Add(std::string(w->name) + " end");
}

TEST_F(Scheduling, WorkItemsRunOneAtATimeAtPassiveWhileTimersPreemptTheirWaits) {
    km::SetClockTick(vclock::kMillisecond); // the sleeps below end on the millisecond
    PIO_WORKITEM first = IoAllocateWorkItem(device);
    PIO_WORKITEM second = IoAllocateWorkItem(device);
    WorkContext a{&t, "w1", 10 * vclock::kMillisecond};
    WorkContext b{&t, "w2", 0};
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, RecordDpc, const_cast<char*>("timer"));
    // Due at 4 ms, inside w1's 10 ms sleep.
    KeSetTimer(&timer, Relative(4 * vclock::kMillisecond), &dpc);
    IoQueueWorkItem(first, Work, DelayedWorkQueue, &a);
    IoQueueWorkItem(second, Work, DelayedWorkQueue, &b);
    EXPECT_TRUE(t.lines.empty()) << "queued work waits for the machine to run";
    EXPECT_FALSE(km::Idle());
    // w1 sleeps from 0 to 10 ms. The timer DPC cuts in at 4 ms at irql2. w2 starts only once w1
    // ends at 10 ms, so items run one at a time at irql0.
    km::RunPending();
    EXPECT_EQ((std::vector<std::string>{"w1 start@0 irql0", "timer@4 irql2", "w1 end@10 irql0",
                                        "w2 start@10 irql0", "w2 end@10 irql0"}),
              t.lines);
    EXPECT_TRUE(km::Idle());
    IoFreeWorkItem(first);
    IoFreeWorkItem(second);
}

TEST_F(Scheduling, WorkItemMisuseIsAFault) {
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    WorkContext w{&t, "w", 0};
    IoQueueWorkItem(item, Work, DelayedWorkQueue, &w);
    {
        km::test::ExpectFaults expect("still queued");
        IoQueueWorkItem(item, Work, DelayedWorkQueue, &w);
        IoFreeWorkItem(item);
        // Queueing again while still queued and freeing while queued each fault once.
        EXPECT_EQ(2, expect.Count());
    }
    km::RunPending();
    // One start line and one end line, so the refused second queue added no run.
    EXPECT_EQ(2u, t.lines.size()) << "queued once, ran once";
    IoFreeWorkItem(item);
    {
        km::test::ExpectFaults expect("already freed");
        // Once freed, the item cannot be freed again.
        IoFreeWorkItem(item);
    }
}

TEST_F(Scheduling, WorkItemsNeverRunInsideADpc) {
    // Static, so the captureless lambda, which must convert to a DPC routine pointer, can reach
    // them.
    static PIO_WORKITEM item;
    static WorkContext w;
    item = IoAllocateWorkItem(device);
    w = WorkContext{&t, "w", 0};
    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID, PVOID, PVOID) {
            IoQueueWorkItem(item, Work, DelayedWorkQueue, &w);
            trace->Add("dpc queued");
            KeStallExecutionProcessor(100); // the clock moves, the work item must still wait
            trace->Add("dpc end");
        },
        nullptr);
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, Relative(vclock::kMillisecond), &dpc);
    km::RunFor(2 * vclock::kMillisecond);
    // The DPC's two lines come first. The work item runs after the DPC returns, at irql0, while
    // the clock still reads 1 ms since only 100 us passed.
    ASSERT_EQ(4u, t.lines.size());
    EXPECT_EQ("dpc queued@1 irql2", t.lines[0]);
    EXPECT_EQ("dpc end@1 irql2", t.lines[1]);
    EXPECT_EQ("w start@1 irql0", t.lines[2]);
    IoFreeWorkItem(item);
}

TEST_F(Scheduling, WaitsAtDispatchLevelAreFaults) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER zero;
    // A zero timeout is a poll. It is the one wait allowed at DISPATCH_LEVEL.
    zero.QuadPart = 0;
    LARGE_INTEGER oneMs = Relative(vclock::kMillisecond);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero))
        << "a poll is allowed";
    {
        km::test::ExpectFaults expect("DISPATCH_LEVEL");
        // A timed wait, an unbounded wait and a delay are each refused with a fault and
        // STATUS_UNSUCCESSFUL.
        EXPECT_EQ(STATUS_UNSUCCESSFUL, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &oneMs));
        EXPECT_EQ(STATUS_UNSUCCESSFUL, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr));
        EXPECT_EQ(STATUS_UNSUCCESSFUL, KeDelayExecutionThread(KernelMode, FALSE, &oneMs));
        EXPECT_EQ(3, expect.Count());
    }
    EXPECT_EQ(0u, vclock::Now()) << "a refused wait does not run the clock";
    KeLowerIrql(old);
}

TEST_F(Scheduling, PassiveWaitsRunTheMachineUntilSignalledOrTimedOut) {
    // Static, so the captureless DPC lambda can set it.
    static KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID, PVOID, PVOID) { KeSetEvent(&event, 0, FALSE); }, nullptr);
    KeSetTimer(&timer, Relative(30 * vclock::kMillisecond), &dpc);

    LARGE_INTEGER tenMs = Relative(10 * vclock::kMillisecond);
    // The 10 ms timeout comes before the 30 ms timer. The wait times out after running the clock
    // to exactly 10 ms.
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &tenMs));
    EXPECT_EQ(10 * vclock::kMillisecond, vclock::Now());
    // An unbounded wait runs the machine until the timer DPC sets the event at 30 ms.
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr));
    EXPECT_EQ(30 * vclock::kMillisecond, vclock::Now());
    EXPECT_EQ(0, KeReadStateEvent(&event)) << "a synchronisation event is reset by the wait";
    {
        // Nothing will ever set the event. The unbounded wait gives up with a fault after 60 s of
        // virtual time, as the clock check below shows.
        km::test::ExpectFaults expect("60 s");
        EXPECT_EQ(STATUS_UNSUCCESSFUL, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr));
    }
    EXPECT_EQ(30 * vclock::kMillisecond + 60 * vclock::kSecond, vclock::Now());
}

TEST_F(Scheduling, MutexIsRecursiveForItsOwnerAndReleaseMustMatch) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr));
    // The owner takes the mutex again without blocking, and Recursion counts both takes.
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr));
    EXPECT_EQ(2, mutex.Recursion);
    // The first release leaves one take and returns -1. The second release gives the mutex up and
    // returns 0.
    EXPECT_EQ(-1, KeReleaseMutex(&mutex, FALSE));
    EXPECT_EQ(0, KeReleaseMutex(&mutex, FALSE));
    EXPECT_EQ(0, mutex.Recursion);
    {
        km::test::ExpectFaults expect("not held");
        KeReleaseMutex(&mutex, FALSE);
    }
}

TEST_F(Scheduling, MutexHeldByAWaitingThreadKeepsAWorkItemOut) {
    // Static, so the captureless work routine can reach them.
    static KMUTEX mutex;
    static NTSTATUS workResult;
    KeInitializeMutex(&mutex, 0);
    workResult = STATUS_PENDING;
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    IoQueueWorkItem(
        item,
        [](PDEVICE_OBJECT, PVOID) {
            LARGE_INTEGER fiveMs = Relative(5 * vclock::kMillisecond);
            workResult = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &fiveMs);
        },
        DelayedWorkQueue, nullptr);
    // This thread takes the mutex, then sleeps: the work item runs meanwhile and must not get in.
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr));
    LARGE_INTEGER sleep = Relative(20 * vclock::kMillisecond);
    // The sleep runs the machine. The work item runs meanwhile, and its 5 ms wait on the held
    // mutex times out.
    KeDelayExecutionThread(KernelMode, FALSE, &sleep);
    EXPECT_EQ(STATUS_TIMEOUT, workResult);
    KeReleaseMutex(&mutex, FALSE);
    IoFreeWorkItem(item);
}

TEST_F(Scheduling, SynchronizeExecutionHoldsTheInterruptOff) {
    static PKINTERRUPT interrupt;
    interrupt = km::ConnectInterrupt(
        [] {
            trace->Add("isr");
            return TRUE;
        },
        12);
    struct Ctx {
        Trace* trace;
    } ctx{&t};
    BOOLEAN result = KeSynchronizeExecution(
        interrupt,
        [](PVOID c) -> BOOLEAN {
            static_cast<Ctx*>(c)->trace->Add("sync start");
            km::RaiseInterrupt(interrupt); // held: the processor is at the interrupt's level
            static_cast<Ctx*>(c)->trace->Add("sync end");
            return TRUE;
        },
        &ctx);
    EXPECT_TRUE(result);
    // The interrupt raised inside the routine is held until the routine returns, and then its
    // service routine runs at 12. Afterwards the level falls back to PASSIVE_LEVEL.
    EXPECT_EQ((std::vector<std::string>{"sync start@0 irql12", "sync end@0 irql12", "isr@0 irql12"}),
              t.lines);
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());
}

TEST_F(Scheduling, InterruptServiceRoutineQueuesADpcThatRunsAfterIt) {
    static KDPC dpc;
    KeInitializeDpc(&dpc, RecordDpc, const_cast<char*>("dpc"));
    PKINTERRUPT interrupt = km::ConnectInterrupt(
        [] {
            trace->Add("isr");
            EXPECT_TRUE(km::InInterrupt());
            // Queued at level 12, the DPC cannot run yet. It runs after the service routine
            // returns, at irql2.
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
            trace->Add("isr end");
            return TRUE;
        },
        12);
    km::RaiseInterrupt(interrupt);
    EXPECT_EQ((std::vector<std::string>{"isr@0 irql12", "isr end@0 irql12", "dpc@0 irql2"}), t.lines);
    EXPECT_FALSE(km::InInterrupt());
}

// A byte feed's interrupts: one per byte, each at the interrupt's level in an interrupt's context;
// a DPC a byte queued runs when that byte's interrupt ends, before the next byte, unless the fed
// code itself runs at DISPATCH_LEVEL.
KDPC byteDpc;
// The context points at the byte value that queues byteDpc. Each line also records whether the
// routine ran in interrupt context.
void RecordByte(void* context, UCHAR byte) {
    trace->Add("isr " + std::to_string(byte) + (km::InInterrupt() ? " in" : " out"));
    if (byte == *static_cast<UCHAR*>(context)) {
        KeInsertQueueDpc(&byteDpc, nullptr, nullptr);
    }
}

TEST_F(Scheduling, ByteInterruptsRunOneAtATimeWithTheirDpcsBetween) {
    KeInitializeDpc(&byteDpc, RecordDpc, const_cast<char*>("dpc"));
    const UCHAR bytes[] = {1, 2, 3};
    UCHAR queueOn = 2;
    // Three bytes at level 8 with the DPC queued on byte 2. The DPC runs after byte 2's interrupt
    // ends and before byte 3.
    km::InterruptPerByte(8, RecordByte, &queueOn, bytes, 3);
    EXPECT_EQ(
        (std::vector<std::string>{"isr 1 in@0 irql8", "isr 2 in@0 irql8", "dpc@0 irql2", "isr 3 in@0 irql8"}),
        t.lines);
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());
    EXPECT_FALSE(km::InInterrupt());

    t.lines.clear();
    KIRQL old;
    // At DISPATCH_LEVEL, the DPC that byte 1 queues is held through both bytes until KeLowerIrql.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    queueOn = 1;
    km::InterruptPerByte(8, RecordByte, &queueOn, bytes, 2);
    EXPECT_EQ((std::vector<std::string>{"isr 1 in@0 irql8", "isr 2 in@0 irql8"}), t.lines);
    EXPECT_EQ(DISPATCH_LEVEL, KeGetCurrentIrql());
    KeLowerIrql(old);
    EXPECT_EQ(3u, t.lines.size());
    EXPECT_EQ("dpc@0 irql2", t.lines.back());
}

TEST_F(Scheduling, ByteInterruptMisuseIsAFault) {
    struct Case {
        const char* what;
        KIRQL callerIrql;
        KIRQL interruptIrql;
        km::ByteServiceRoutine isr;
        const char* fault;
        // Counts the bytes whose routine ran. The first three cases are refused before any byte,
        // so they count 0.
        int isrRuns; // bytes whose routine ran
    };
    static int runs = 0;
    // Three routines: one only counts, one drops the level to PASSIVE_LEVEL (below its interrupt's
    // level), and one returns at HIGH_LEVEL.
    const km::ByteServiceRoutine counting = [](void*, UCHAR) { ++runs; };
    const km::ByteServiceRoutine lowers = [](void*, UCHAR) {
        ++runs;
        KeLowerIrql(PASSIVE_LEVEL);
    };
    const km::ByteServiceRoutine raises = [](void*, UCHAR) {
        ++runs;
        KIRQL ignored;
        KeRaiseIrql(HIGH_LEVEL, &ignored);
    };
    // The caller's level at or above the interrupt's level masks it. A level of DISPATCH_LEVEL or
    // lower is refused.
    const Case cases[] = {
        {"no routine", PASSIVE_LEVEL, 8, nullptr, "needs a service routine", 0},
        {"a level a DPC runs at", PASSIVE_LEVEL, DISPATCH_LEVEL, counting, "above DISPATCH_LEVEL", 0},
        {"the interrupt is masked", 8, 8, counting, "cannot be taken", 0},
        {"the routine lowers below its floor", PASSIVE_LEVEL, 8, lowers, "below the level", 2},
        {"the routine returns raised", PASSIVE_LEVEL, 8, raises, "returned at IRQL", 2},
    };
    const UCHAR bytes[] = {0x11, 0x22};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runs = 0;
        KIRQL old = PASSIVE_LEVEL;
        // Raised only when the case runs above PASSIVE_LEVEL, so only those cases lower the level
        // again at the end.
        if (c.callerIrql != PASSIVE_LEVEL) {
            KeRaiseIrql(c.callerIrql, &old);
        }
        {
            km::test::ExpectFaults expect(c.fault);
            km::InterruptPerByte(c.interruptIrql, c.isr, nullptr, bytes, 2);
        }
        EXPECT_EQ(c.isrRuns, runs);
        // The caller's level is back after every byte, whatever the routine did.
        EXPECT_EQ(c.callerIrql, KeGetCurrentIrql());
        if (c.callerIrql != PASSIVE_LEVEL) {
            KeLowerIrql(old);
        }
        EXPECT_FALSE(km::InInterrupt());
    }
}

// The clock's earliest due time is remembered between runs; whatever changes the pending events
// (an earlier event, a cancelled one, one scheduled by a callback) must keep it right.
TEST(VirtualClock, RunsFireEveryDueEventWhateverChangedThePendingOnes) {
    std::vector<std::string> fired;
    // Builds a callback that appends its name and the time it fired, for example "early@60".
    auto record = [&fired](const char* what) {
        return [&fired, what] { fired.push_back(std::string(what) + "@" + std::to_string(vclock::Now())); };
    };
    vclock::At(100, record("late"));
    // The run stops short of the event at 100, and the clock lands exactly on the target.
    vclock::RunUntil(50);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(50u, vclock::Now());

    // An event earlier than the earliest pending one.
    vclock::At(60, record("early"));
    // The run fires the new earlier event at 60 and stops at 70, with the event at 100 still
    // pending.
    vclock::RunUntil(70);
    EXPECT_EQ((std::vector<std::string>{"early@60"}), fired);
    EXPECT_EQ(70u, vclock::Now());

    // The earliest event cancelled: the run passes its time and still fires the next one.
    const vclock::EventId cancelled = vclock::At(80, record("cancelled"));
    // TRUE because the event was still pending. The run below passes 80 without firing it.
    EXPECT_TRUE(vclock::Cancel(cancelled));
    vclock::RunUntil(90);
    EXPECT_EQ(1u, fired.size());
    EXPECT_EQ(90u, vclock::Now());
    // With 80 cancelled, the earliest pending event is again the one at 100.
    EXPECT_EQ(100u, vclock::NextDue());

    // A callback schedules an event inside the run's window, and one beyond it.
    vclock::At(95, [&] {
        fired.push_back("chain@" + std::to_string(vclock::Now()));
        vclock::At(97, record("chained"));
        vclock::At(500, record("beyond"));
    });
    vclock::RunUntil(200);
    EXPECT_EQ((std::vector<std::string>{"early@60", "chain@95", "chained@97", "late@100"}), fired);
    EXPECT_EQ(200u, vclock::Now());
    EXPECT_EQ(500u, vclock::NextDue());

    // Drops every pending event. UINT64_MAX as the next due time means none is left, so the run to
    // 1000 adds nothing.
    vclock::Reset();
    EXPECT_EQ(UINT64_MAX, vclock::NextDue());
    vclock::RunUntil(1000);
    EXPECT_EQ(1000u, vclock::Now());
    EXPECT_EQ(4u, fired.size());
}

TEST_F(Scheduling, PortAccessGoesToTheConnectedHandlersAndAnUnhandledPortIsAFault) {
    {
        km::test::ExpectFaults expect("no device behind the port");
        // With no handler connected, the read faults and returns 0xFF.
        EXPECT_EQ(0xFF, READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x64)));
    }
    std::vector<std::pair<USHORT, UCHAR>> writes;
    // The read handler returns port + 1, so a read of 0x64 returning 0x65 shows the port number
    // reached the handler.
    km::ConnectPorts([](USHORT port) { return static_cast<UCHAR>(port + 1); },
                     [&](USHORT port, UCHAR value) { writes.emplace_back(port, value); });
    EXPECT_EQ(0x65, READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x64)));
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x60), 0xF4);
    EXPECT_EQ((std::vector<std::pair<USHORT, UCHAR>>{{0x60, 0xF4}}), writes);
}

} // namespace
